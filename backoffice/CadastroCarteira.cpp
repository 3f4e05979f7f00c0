/*
 * Builds the wallet registration panel and talks JSON over HTTP with the gateway.
 * AutenticarCarteira has to succeed first, because the later requests carry the access token it
 * stores. From there the contract is fetched and shown, accepting it sends the company's data with
 * the typed name, email and password, and the keys that come back go to the store's database.
 * Registering only this station is a separate, shorter request. Both registrations put the
 * received client id in a field owned by the surrounding page, and button handlers turn gateway
 * and database errors into messages.
 */
#include "backoffice/CadastroCarteira.h"

#include "core/ErroOperador.h"
#include "core/uFuncoes.h"
#include "payment/ConfiguraPix.h"
#include "payment/PedidosCarteira.h"
#include "platform/Database.h"
#include "platform/HttpTransport.h"
#include "platform/IniFile.h"
#include "platform/Texto.h"
#include "services/KvHTTP.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// A browser that never fetches anything: images and style sheets the text
// names stay out.
class NavegadorLocal : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // Returning an empty value for every resource is what blocks loading; the text itself still
    // renders, with images left blank.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Removes only the listed punctuation, so a postal code "01310-100" becomes "01310100". Spaces and
// letters stay.
QString SemEspeciais(QString t)
{
    for (QChar c : {u'(', u')', u',', u'.', u'/', u'\\', u'-'})
        t.remove(c);
    return t;
}
} // namespace

// Missing entries do not raise here: an empty address is refused later by Enviar, and the access
// key just stays empty.
TConfigGateway TConfigGateway::Ler(const QString& pasta)
{
    const kv::IniFile ini(pasta + S("/ConfigGeral.ini"));
    TConfigGateway c;
    c.url = ini.readString(S("CARTEIRA"), S("URLAUTH")).trimmed();
    const QString cifrada = ini.readString(S("CARTEIRA"), S("CHAVESOFTWARE")).trimmed();
    // An absent key is not handed to the decipher routine; only a value that is present can reach
    // the conversion error below.
    if (!cifrada.isEmpty()) {
        try {
            c.chaveSoftware = TExec::Crypt(S("D"), cifrada);
        } catch (const EConvertError&) {
            // Not a value the program wrote: the gateway refuses the login.
        }
    }
    c.produto = ini.readString(S("CARTEIRA"), S("PRODUTO"), S("6f1c2b0e-3d4a-4b5c-8e7f-9a0b1c2d3e4f"));
    // The file holds seconds and the request options take milliseconds: 45 gives 45000, and a
    // missing entry gives 30000.
    c.tempoMs = ini.readInteger(S("CARTEIRA"), S("TIMEOUT"), 30) * 1000;
    return c;
}

// Only builds and connects the widgets; no request is sent here. The connection is kept by
// reference and the two page fields by pointer, so they must outlive this panel. Either field may
// be null, which the methods using them check.
TCadastroCarteira::TCadastroCarteira(kv::db::Connection& loja, TConfigGateway cfg, QLineEdit* nomePDV,
                                     QLineEdit* clientToken, QWidget* parent)
    : QWidget(parent)
    , loja_(loja)
    , cfg_(std::move(cfg))
    , nomePDV_(nomePDV)
    , clientToken_(clientToken)
{
    setObjectName(S("CadastroCarteira"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* h = new QHBoxLayout;
    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(S("LabelStatus"));
    BtnPreCadastro = new QPushButton(S("Pré Cadastro"), this);
    BtnPreCadastro->setObjectName(S("BtnPreCadastro"));
    BtnRegistrarPDV = new QPushButton(S("Registrar PDV"), this);
    BtnRegistrarPDV->setObjectName(S("BtnRegistrarPDV"));
    h->addWidget(LabelStatus, 1);
    h->addWidget(BtnPreCadastro);
    h->addWidget(BtnRegistrarPDV);
    v->addLayout(h);
    PanelContrato = new QFrame(this);
    PanelContrato->setObjectName(S("PanelContrato"));
    auto* vc = new QVBoxLayout(PanelContrato);
    Navegador = new NavegadorLocal(PanelContrato);
    Navegador->setObjectName(S("Navegador"));
    // With both link options off, clicking a link in the contract neither navigates the panel nor
    // starts an external program.
    Navegador->setOpenLinks(false);
    Navegador->setOpenExternalLinks(false);
    vc->addWidget(Navegador, 1);
    auto* f = new QFormLayout;
    // Creates a named field and adds its labelled row in one step; the order of the calls below is
    // the order on screen.
    auto campo = [&](const char* nome, const QString& rotulo) {
        auto* e = new QLineEdit(PanelContrato);
        e->setObjectName(S(nome));
        f->addRow(rotulo, e);
        return e;
    };
    EditNome = campo("EditNome", S("Nome"));
    EditEmail = campo("EditEmail", S("Email"));
    EditSenha = campo("EditSenha", S("Senha"));
    EditSenha->setEchoMode(QLineEdit::Password);
    // textEdited fires for typing but not for setText, so writing the lowercase text back does not
    // call this handler again.
    connect(EditEmail, &QLineEdit::textEdited, EditEmail, [this](const QString& t) {
        if (t != t.toLower())
            EditEmail->setText(t.toLower());
    });
    vc->addLayout(f);
    auto* hb = new QHBoxLayout;
    BtnAceitar = new QPushButton(S("Aceitar"), PanelContrato);
    BtnAceitar->setObjectName(S("BtnAceitar"));
    BtnDesistir = new QPushButton(S("Desistir"), PanelContrato);
    BtnDesistir->setObjectName(S("BtnDesistir"));
    hb->addStretch();
    hb->addWidget(BtnAceitar);
    hb->addWidget(BtnDesistir);
    vc->addLayout(hb);
    v->addWidget(PanelContrato, 1);
    // The contract area stays hidden until ExibirTermoCarteira has a text to show.
    PanelContrato->setVisible(false);

    // Wraps a method as a click handler that reports these two error types through Mostrar, since
    // an exception must not travel through Qt's event loop. The inner lambda copies the method
    // pointer because it runs long after this constructor has returned. Code that calls the
    // methods directly gets the exceptions itself.
    auto protegido = [this](void (TCadastroCarteira::*m)()) {
        return [this, m] {
            try {
                (this->*m)();
            } catch (const EKvException& e) {
                Mostrar(e.Message());
            } catch (const kv::db::DbError& e) {
                Mostrar(kv::textoErroOperador(QString::fromUtf8(e.what())));
            }
        };
    };
    connect(BtnPreCadastro, &QPushButton::clicked, this, protegido(&TCadastroCarteira::ExibirTermoCarteira));
    connect(BtnRegistrarPDV, &QPushButton::clicked, this, protegido(&TCadastroCarteira::RegistrarPDVCarteira));
    connect(BtnAceitar, &QPushButton::clicked, this, protegido(&TCadastroCarteira::BtnAceitarClick));
    // Giving up only hides the area; the text typed in the fields stays there.
    connect(BtnDesistir, &QPushButton::clicked, this, [this] { PanelContrato->setVisible(false); });
}

// When Aviso is set it receives the message in place of the dialog, so the panel can run without
// opening a message window.
void TCadastroCarteira::Mostrar(const QString& texto)
{
    if (Aviso)
        Aviso(texto, S("Aviso"));
    else
        TExec::ShowMess(texto, S("Aviso"), {S("OK")}, TExec::MessAviso);
}

// Single exit for all requests, so the address check, the time limit and the headers apply to each
// of them. It throws when no usable response arrives; callers still have to judge the HTTP status
// in the returned value.
TCadastroCarteira::Resposta TCadastroCarteira::Enviar(const QByteArray& metodo, const QString& caminho,
                                                      const QByteArray& corpo, bool autorizado)
{
    QString base = cfg_.url;
    // Every path passed in begins with '/', so a slash left at the end of the address would give
    // "//pdvsysauth".
    while (base.endsWith(u'/'))
        base.chop(1);
    // Keys and passwords go only over TLS.
    if (!base.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        throw EKvException(S("O endereço da carteira deve usar HTTPS"));
    kv::HttpRequest r;
    r.method = metodo;
    r.url = base + caminho;
    r.headers = {{"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                 {"Accept-Charset", "utf-8, *;q=0.8"}};
    // The token is read at the moment of sending, so a new login takes effect on the next request.
    // The login itself passes false, as it has no token yet.
    if (autorizado)
        r.headers.append(kv::HttpHeader{"Authorization", ("Bearer " + FToken_Ace).toUtf8()});
    if (!corpo.isEmpty()) {
        r.headers.append(kv::HttpHeader{"Content-Type", "application/json"});
        r.body = corpo;
    }
    kv::HttpOptions o;
    o.timeoutMs = cfg_.tempoMs;
    const kv::HttpResponse resp = kv::httpPerform(r, o);
    if (!resp.ok())
        throw EKvException(S("Sem resposta da carteira digital: ") + kv::textoErroOperador(resp.errorText));
    return {resp.status, resp.body};
}

// An answer that is not JSON parses to an empty object and so fails the token test as well. The
// members are assigned only after both names are found, which leaves earlier tokens in place when
// a login is refused.
void TCadastroCarteira::AutenticarCarteira()
{
    const QJsonObject corpo{{S("access_key"), cfg_.chaveSoftware}, {S("pos_product_id"), cfg_.produto}};
    const Resposta r = Enviar("POST", S("/pdvsysauth"), QJsonDocument(corpo).toJson(QJsonDocument::Compact), false);
    const QJsonObject o = QJsonDocument::fromJson(r.corpo).object();
    if (!o.contains(S("access_token")) || !o.contains(S("refresh_token")))
        throw EKvException(S("Resposta inválida da carteira digital"));
    FToken_Ace = o.value(S("access_token")).toString();
    FToken_Ref = o.value(S("refresh_token")).toString();
    // The label follows the status, not the tokens: an answer with both tokens but a status other
    // than 200 still shows "ADM OFF".
    LabelStatus->setText(r.status == 200 ? S("ADM ON") : S("ADM OFF"));
}

void TCadastroCarteira::CarregarHtmlNavegador(QTextBrowser* navegador, const QString& html)
{
    // Rich text only: scripts are not run and nothing is fetched.
    navegador->clear();
    navegador->setHtml(html);
}

// Any status but 200 leaves the panel as it was. The text is loaded before the area becomes
// visible, so an earlier contract is not shown first.
void TCadastroCarteira::ExibirTermoCarteira()
{
    const Resposta r = Enviar("GET", S("/contract/version/"), {}, true);
    if (r.status != 200)
        return;
    CarregarHtmlNavegador(Navegador, QString::fromUtf8(r.corpo));
    PanelContrato->setVisible(true);
}

// Checks the fields in screen order and stops at the first empty one, placing the cursor there.
// Trimming serves only this test: a password of spaces counts as empty, while the values sent
// later are the text as typed.
void TCadastroCarteira::BtnAceitarClick()
{
    const std::pair<QLineEdit*, const char*> exigidos[] = {{EditNome, "Favor Preencher o Nome do Responsável"},
                                                           {EditEmail, "Favor Preencher o Email do Responsável"},
                                                           {EditSenha, "Favor Preencher a Senha"}};
    for (const auto& [campo, msg] : exigidos)
        if (campo->text().trimmed().isEmpty()) {
            Mostrar(S(msg));
            campo->setFocus();
            return;
        }
    PreCadastroCarteira();
}

// Combines the company record from the database with the fields of the contract area. The typed
// email goes out twice, as the customer's and as the user's, and terms_accepted is always true, so
// this must run only after the operator has accepted.
void TCadastroCarteira::PreCadastroCarteira()
{
    // QJsonObject keeps its members sorted by key on its own, so the order of the lines below has
    // no effect on the text sent.
    const TEmpresaPix e = TEmpresaPix::Ler(loja_);
    // Members sorted by name: the gateway's order.
    const QJsonObject corpo{{S("customer_email"), EditEmail->text()},
                            {S("customer_name"), e.razaoSocial},
                            {S("store_city"), e.cidade},
                            {S("store_cnpj_cpf"), e.cnpj},
                            {S("store_name"), e.nomeFantasia},
                            {S("store_neighborhood"), e.bairro},
                            {S("store_pos_names"), QJsonArray{nomePDV_ ? nomePDV_->text() : QString()}},
                            {S("store_postal_code"), SemEspeciais(e.cep)},
                            {S("store_reference"), e.complemento},
                            {S("store_state"), e.uf},
                            {S("store_street"), e.endereco},
                            {S("store_street_number"), e.numero},
                            {S("terms_accepted"), true},
                            {S("user_email"), EditEmail->text()},
                            {S("user_full_name"), EditNome->text()},
                            {S("user_password"), EditSenha->text()},
                            {S("user_phone"), e.fone}};
    const Resposta r = Enviar("POST", S("/registration/pub"),
                              TPedidosCarteira::EscaparJSON(QJsonDocument(corpo).toJson(QJsonDocument::Compact)), true);
    const QJsonObject o = QJsonDocument::fromJson(r.corpo).object();
    // A refusal shows the gateway's own answer and keeps the area open, so the operator can
    // correct the fields and accept again.
    if (r.status != 200) {
        Mostrar(S("Revisão ") + QString::fromUtf8(r.corpo));
        return;
    }
    // Nothing is stored from an answer that lacks any of the three.
    const QJsonValue acesso = o.value(S("customer_access_key")), segredo = o.value(S("customer_secret_key")),
                     ids = o.value(S("client_ids"));
    if (!acesso.isString() || !segredo.isString() || !ids.isArray()) {
        Mostrar(S("Resposta incompleta da carteira digital; nada foi gravado."));
        return;
    }
    // The keys are stored before the page's field is touched: if the database write throws, the
    // client id stays unchanged and the contract area remains open.
    TEmpresaPix::GravarChavesCarteira(loja_, acesso.toString(), segredo.toString());
    // Each entry is an object whose first member's value is the id, whatever its name. With
    // several entries the last one that is not empty remains in the field: [{"A":"1"},{"B":"2"}]
    // leaves "2". Going through QVariant also turns a numeric id into text.
    for (const QJsonValue& c : ids.toArray()) {
        const QJsonObject co = c.toObject();
        if (!co.isEmpty() && clientToken_)
            clientToken_->setText(co.begin().value().toVariant().toString());
    }
    PanelContrato->setVisible(false);
}

// Needs only the company's CNPJ and the station name, and stores nothing in the database: the id
// just lands in the page's field. A status other than 200 shows the gateway's answer and leaves
// that field alone.
void TCadastroCarteira::RegistrarPDVCarteira()
{
    const TEmpresaPix e = TEmpresaPix::Ler(loja_);
    const QJsonObject corpo{{S("store_cnpj_cpf"), e.cnpj}, {S("store_pos_name"), nomePDV_ ? nomePDV_->text() : QString()}};
    const Resposta r = Enviar("POST", S("/store-posys"),
                              TPedidosCarteira::EscaparJSON(QJsonDocument(corpo).toJson(QJsonDocument::Compact)), true);
    if (r.status == 200) {
        const QJsonValue id = QJsonDocument::fromJson(r.corpo).object().value(S("client_id"));
        if (clientToken_)
            clientToken_->setText(id.toString());
        return;
    }
    Mostrar(S("Revisão ") + QString::fromUtf8(r.corpo));
}
