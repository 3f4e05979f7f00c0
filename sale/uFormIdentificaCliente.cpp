/*
 * Collects a customer's document, name, address, plate, odometer and voucher in one reusable
 * dialog. Values come from typing, from the customer, city and vehicle searches, or from a chain
 * of lookups: leaving the postal code fetches an address, whose city and state then fetch the city
 * code. Confirming closes the dialog only when ValidarIdentificacao reports nothing. The texts are
 * emptied at every show but FIDCliente is not, so callers must read the result before showing the
 * dialog again and reset the customer before the next use.
 */
#include "sale/uFormIdentificaCliente.h"

#include "platform/DataSet.h"
#include "core/OperatorSeam.h"
#include "core/ValoresEstacao.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFuncoes.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "sale/PesquisasVenda.h"
#include "services/KvCEP.h"
#include "services/KvIBGE.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>


namespace {

void mostrarErro(const QString& texto)
{
    TExec::ShowMess(texto, QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
}

} // namespace

// The dialog as the coupon record uses it: shown with the voucher, odometer
// and plate fields, and cleared together with its chosen customer.
class TFormIdentificaCliente::TIdentificacao : public IIdentificaCliente {
public:
    explicit TIdentificacao(TFormIdentificaCliente& f) : f_(f) {}
    bool Identificar() override
    {
        // These are not hidden again afterwards, and EditUFExit looks at the voucher field's
        // visibility to choose the next focus.
        for (QWidget* w : std::initializer_list<QWidget*>{f_.Label4, f_.Label5, f_.lbVale, f_.EditVale,
                                                          f_.EditHodometro, f_.EditPlaca})
            w->setVisible(true);
        return kv::execModal(&f_) == QDialog::Accepted;
    }
    // Reads the live fields, so it must be called before they are cleared or the dialog is shown
    // again. The voucher number is not part of the result.
    TDadosCliente Dados() const override
    {
        const TCamposIdentificacao c = f_.Campos();
        TDadosCliente d;
        d.ID_CLIENTE = f_.FIDCliente;
        d.CPF_CNPJ = c.CNPJ;
        d.NOME = c.Nome;
        d.ENDERECO = c.Endereco;
        d.NUMERO = c.Numero;
        d.COMPLEMENTO = c.Complemento;
        d.BAIRRO = c.Bairro;
        d.CEP = c.CEP;
        d.UF = c.UF;
        d.CIDADE = c.Cidade;
        d.CODMUN = c.CMun;
        d.PLACA = c.Placa;
        d.HODOMETRO = c.Hodometro;
        return d;
    }
    void LimparCampos() override
    {
        // With the id back at 0, the next FormShow unlocks document and name, which a customer
        // search disables.
        f_.FIDCliente = 0;
        f_.LimparCampos();
    }

private:
    TFormIdentificaCliente& f_;
};

// Lays the controls out at fixed coordinates and wires them to their handlers. The edits' object
// names matter: campo uses them to find the field that failed validation.
TFormIdentificaCliente::TFormIdentificaCliente(TServicosIdentificaCliente servicos, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , KvCEP1(std::make_unique<TKvCEP>())
    , KvIBGE1(std::make_unique<TKvIBGE>())
    , servicos_(servicos)
    , identificacao_(std::make_unique<TIdentificacao>(*this))
{
    setObjectName(QStringLiteral("FormIdentificaCliente"));
    setWindowTitle(QStringLiteral("IDENTIFICAÇÃO DO CLIENTE"));
    setFixedSize(620, 470);
    CriarBarraTitulo(LabelTitulo, btnFecharTela, 620);

    const auto rotulo = [](QWidget* pai, const char* nome, const QString& t, int x, int y, int w) {
        auto* l = new QLabel(t, pai);
        l->setObjectName(QString::fromLatin1(nome));
        l->setGeometry(x, y, w, 18);
        return l;
    };
    const auto edit = [this](QWidget* pai, const char* nome, int x, int y, int w, int tamanho) {
        auto* e = new QLineEdit(pai);
        e->setObjectName(QString::fromLatin1(nome));
        e->setGeometry(x, y, w, 28);
        e->setMaxLength(tamanho);
        // Every field keeps its text in upper case, as typed.
        connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
            // textEdited comes from the user's editing and not from setText, so this does not call
            // itself, and texts filled in by code keep their case.
            const QString maiusculo = t.toUpper();
            if (maiusculo != t) {
                // setText moves the cursor to the end, so the position is put back: b typed
                // between A and C gives ABC with the cursor still after the B.
                const int pos = e->cursorPosition();
                e->setText(maiusculo);
                e->setCursorPosition(pos);
            }
        });
        return e;
    };

    rotulo(this, "Label1", QStringLiteral("CPF/CNPJ"), 8, 38, 180);
    EditCNPJ = edit(this, "EditCNPJ", 8, 58, 180, 14);
    // Digits only, and at most 14 of them: a CNPJ has 14, a CPF 11.
    EditCNPJ->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), EditCNPJ));
    btnPesquisaCliente = new QPushButton(QStringLiteral("..."), this);
    btnPesquisaCliente->setObjectName(QStringLiteral("btnPesquisaCliente"));
    btnPesquisaCliente->setAutoDefault(false);
    btnPesquisaCliente->setGeometry(192, 56, 32, 32);
    rotulo(this, "Label2", QStringLiteral("NOME"), 232, 38, 380);
    EditNome = edit(this, "EditNome", 232, 58, 380, 60);

    PanelEndereco = new QFrame(this);
    PanelEndereco->setObjectName(QStringLiteral("PanelEndereco"));
    PanelEndereco->setGeometry(0, 92, 620, 196);
    rotulo(PanelEndereco, "Label6", QStringLiteral("CEP"), 8, 4, 110);
    // Nine characters leave room for the eight digits and a hyphen.
    EditCEP = edit(PanelEndereco, "EditCEP", 8, 24, 110, 9);
    rotulo(PanelEndereco, "Label7", QStringLiteral("ENDERECO"), 126, 4, 380);
    EditEndereco = edit(PanelEndereco, "EditEndereco", 126, 24, 380, 60);
    rotulo(PanelEndereco, "Label8", QStringLiteral("NUMERO"), 514, 4, 98);
    EditNumero = edit(PanelEndereco, "EditNumero", 514, 24, 98, 10);
    rotulo(PanelEndereco, "Label9", QStringLiteral("COMPLEMENTO"), 8, 58, 300);
    EditComplemento = edit(PanelEndereco, "EditComplemento", 8, 78, 300, 60);
    rotulo(PanelEndereco, "Label10", QStringLiteral("BAIRRO"), 316, 58, 296);
    EditBairro = edit(PanelEndereco, "EditBairro", 316, 78, 296, 60);
    rotulo(PanelEndereco, "Label11", QStringLiteral("CIDADE"), 8, 112, 300);
    EditCidade = edit(PanelEndereco, "EditCidade", 8, 132, 300, 60);
    rotulo(PanelEndereco, "Label12", QStringLiteral("UF"), 316, 112, 60);
    EditUF = edit(PanelEndereco, "EditUF", 316, 132, 60, 2);
    rotulo(PanelEndereco, "Label13", QStringLiteral("C. MUN"), 384, 112, 120);
    EditCMun = edit(PanelEndereco, "EditCMun", 384, 132, 120, 7);
    btnCMun = new QPushButton(QStringLiteral("..."), PanelEndereco);
    btnCMun->setObjectName(QStringLiteral("btnCMun"));
    btnCMun->setAutoDefault(false);
    btnCMun->setGeometry(508, 130, 32, 32);

    Label4 = rotulo(this, "Label4", QStringLiteral("PLACA"), 8, 296, 140);
    EditPlaca = edit(this, "EditPlaca", 8, 316, 140, 10);
    Label5 = rotulo(this, "Label5", QStringLiteral("KM"), 156, 296, 140);
    EditHodometro = edit(this, "EditHodometro", 156, 316, 140, 10);
    lbVale = rotulo(this, "lbVale", QStringLiteral("Nº DO VALE"), 304, 296, 160);
    EditVale = edit(this, "EditVale", 304, 316, 160, 20);

    PanelBotoes = new QFrame(this);
    PanelBotoes->setObjectName(QStringLiteral("PanelBotoes"));
    PanelBotoes->setGeometry(0, 410, 620, 60);
    btnPadrao = new QPushButton(QStringLiteral("Confirmar"), PanelBotoes);
    btnPadrao->setObjectName(QStringLiteral("btnPadrao"));
    btnPadrao->setAutoDefault(false);
    btnPadrao->setGeometry(8, 12, 298, 36);
    btnCancelar = new QPushButton(QStringLiteral("Voltar"), PanelBotoes);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setAutoDefault(false);
    btnCancelar->setGeometry(314, 12, 298, 36);

    // These four have work to do when the focus leaves them; eventFilter passes it to their Exit
    // methods.
    for (QLineEdit* e : {EditNome, EditCEP, EditUF, EditPlaca})
        e->installEventFilter(this);

    connect(btnPadrao, &QPushButton::clicked, this, &TFormIdentificaCliente::btnPadraoClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TFormIdentificaCliente::btnCancelarClick);
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormIdentificaCliente::btnFecharTelaClick);
    connect(btnPesquisaCliente, &QPushButton::clicked, this, &TFormIdentificaCliente::btnPesquisaClienteClick);
    connect(btnCMun, &QPushButton::clicked, this, &TFormIdentificaCliente::btnCMunClick);

    KvCEP1->SetWebService(wsKingHost);
    // Read once per dialog: a key changed in the ini file takes effect when the dialog is next
    // created.
    KvCEP1->ChaveAcesso = ChaveCEP();
    KvCEP1->PesquisarIBGE = true;
    // Lookup results arrive through these callbacks. They capture this, which holds because the
    // dialog owns both lookup objects.
    KvCEP1->OnBuscaEfetuada = [this](void*) { KvCEP1BuscaEfetuada(); };
    KvIBGE1->SetCacheArquivo(QStringLiteral("KvIBGE.txt"));
    KvIBGE1->SetIgnorarCaixaEAcentos(true);
    KvIBGE1->OnBuscaEfetuada = [this](QObject*) { KvIBGE1BuscaEfetuada(); };

    FIDCliente = 0;
}

TFormIdentificaCliente::~TFormIdentificaCliente()
{
    // The registration may by now belong to another object, which must then stay. Clearing our own
    // keeps a pointer from remaining registered after identificacao_ is destroyed with this
    // dialog.
    if (kv::venda::identificaCliente() == identificacao_.get())
        kv::venda::registrarIdentificaCliente(nullptr);
}

// The reference is valid only as long as the dialog lives.
IIdentificaCliente& TFormIdentificaCliente::Identificacao() { return *identificacao_; }

QString TFormIdentificaCliente::ChaveCEP()
{
    const kv::IniFile ini(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
    const QString cifrada = ini.readString(QStringLiteral("CEP"), QStringLiteral("CHAVE")).trimmed();
    // No entry means no key, and Crypt is not called on an empty text.
    if (cifrada.isEmpty())
        return {};
    try {
        return TExec::Crypt(QStringLiteral("D"), cifrada);
    } catch (const EConvertError&) {
        // Not a value the program wrote: the lookup goes without a key and
        // the service says so.
        return {};
    }
}

// The search goes down through the child widgets, so it also finds the edits inside PanelEndereco;
// an unknown name gives null.
QLineEdit* TFormIdentificaCliente::campo(const QString& nome) const { return findChild<QLineEdit*>(nome); }

// Copies the texts as they stand, without trimming.
TCamposIdentificacao TFormIdentificaCliente::Campos() const
{
    TCamposIdentificacao c;
    c.CNPJ = EditCNPJ->text();
    c.Nome = EditNome->text();
    c.Endereco = EditEndereco->text();
    c.CEP = EditCEP->text();
    c.Numero = EditNumero->text();
    c.Complemento = EditComplemento->text();
    c.CMun = EditCMun->text();
    c.UF = EditUF->text();
    c.Bairro = EditBairro->text();
    c.Cidade = EditCidade->text();
    c.Placa = EditPlaca->text();
    c.Hodometro = EditHodometro->text();
    c.Vale = EditVale->text();
    return c;
}

void TFormIdentificaCliente::LimparCampos()
{
    for (QLineEdit* e : {EditCNPJ, EditNome, EditEndereco, EditCEP, EditNumero, EditComplemento, EditCMun, EditUF,
                         EditBairro, EditCidade, EditPlaca, EditHodometro, EditVale})
        e->clear();
    // The vehicle search may have locked it.
    EditPlaca->setEnabled(true);
}

void TFormIdentificaCliente::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    if (servicos_.valores) {
        const QString cor = CorHtml(servicos_.valores->vCorBase);
        if (!cor.isEmpty())
            PanelBotoes->setStyleSheet(QStringLiteral("QFrame#PanelBotoes { background: %1; }").arg(cor));
    }
    // A chosen customer keeps document and name as the search left them, locked; with none chosen
    // they are opened for typing again.
    if (FIDCliente == 0) {
        EditCNPJ->setEnabled(true);
        EditNome->setEnabled(true);
    }
    EditCNPJ->setFocus();
    // Anything written into the fields before the dialog is shown is lost here, so they cannot be
    // filled in advance.
    for (QLineEdit* e : {EditCNPJ, EditNome, EditEndereco, EditCEP, EditNumero, EditComplemento, EditCMun, EditUF,
                         EditBairro, EditCidade, EditPlaca, EditHodometro, EditVale})
        e->clear();
}

bool TFormIdentificaCliente::eventFilter(QObject* o, QEvent* e)
{
    // The handler runs first and the event then goes on to the base class; swallowing it would
    // leave the edit without its own focus-out handling.
    if (e->type() == QEvent::FocusOut) {
        if (o == EditNome)
            EditNomeExit();
        else if (o == EditCEP)
            EditCEPExit();
        else if (o == EditUF)
            EditUFExit();
        else if (o == EditPlaca)
            EditPlacaExit();
    }
    return TFormPadrao::eventFilter(o, e);
}

void TFormIdentificaCliente::btnPadraoClick()
{
    // A finding keeps the dialog open, shows its message and puts the focus on the field it names.
    // The operation type is passed along because it affects which fields are demanded.
    if (const auto falha = ValidarIdentificacao(Campos(), vTipoOperacao)) {
        TExec::ShowMess(falha->Mensagem, falha->Titulo, {QStringLiteral("OK")},
                        falha->Titulo == u"Atenção" ? TExec::MessAtencao : TExec::MessAviso);
        // The name may match no edit, and then the focus stays where it is.
        if (QLineEdit* e = campo(falha->Campo))
            e->setFocus();
        return;
    }
    accept();
}

void TFormIdentificaCliente::btnCancelarClick() { reject(); }

void TFormIdentificaCliente::btnFecharTelaClick() { reject(); }

void TFormIdentificaCliente::EditNomeExit()
{
    // Only a warning: the focus is not pulled back. Blanks at the ends do not count, so an A
    // followed by a space has size 1 and warns.
    if (EditNome->text().trimmed().size() < 2)
        TExec::ShowMess(QStringLiteral("O nome deve conter ao menos 2 letras"), QStringLiteral("Atenção"),
                        {QStringLiteral("OK")}, TExec::MessAtencao);
}

void TFormIdentificaCliente::EditCEPExit()
{
    if (EditCEP->text().trimmed().isEmpty())
        return;
    // Caught here because an exception must not travel out through Qt's event handling; a failed
    // lookup ends as a message.
    try {
        KvCEP1->BuscarPorCEP(EditCEP->text());
    } catch (const EKvException& e) {
        mostrarErro(e.Message());
    }
}

// Writes each address found in turn, so with several the last one remains, and with none the
// fields are unchanged.
void TFormIdentificaCliente::KvCEP1BuscaEfetuada()
{
    for (int i = 0; i < KvCEP1->Enderecos().Count(); ++i) {
        // PreencherEndereco works on a copy of the current fields; of that copy, only the four
        // texts below go back to the screen.
        TCamposIdentificacao c = Campos();
        PreencherEndereco(c, *KvCEP1->Enderecos()[i]);
        EditEndereco->setText(c.Endereco);
        EditBairro->setText(c.Bairro);
        EditCidade->setText(c.Cidade);
        EditUF->setText(c.UF);
        // The city lookup has its own try so that, when it fails, the address just filled in stays
        // and the focus still moves on to the number.
        try {
            KvIBGE1->BuscarPorNome(c.Cidade, c.UF, true);
        } catch (const EKvException& e) {
            mostrarErro(e.Message());
        }
        EditNumero->setFocus();
    }
}

// Looks up the city code for a city and state typed by hand. Both are needed, because the same
// city name occurs in more than one state.
void TFormIdentificaCliente::EditUFExit()
{
    if (EditCidade->text().trimmed().isEmpty() || EditUF->text().trimmed().isEmpty())
        return;
    try {
        KvIBGE1->BuscarPorNome(EditCidade->text().trimmed(), EditUF->text().trimmed(), true);
    } catch (const EKvException& e) {
        mostrarErro(e.Message());
    }
    // Sends the operator on to the voucher, but only where that field is shown. This happens after
    // a failed lookup too, while the early return above skips it.
    if (EditVale->isVisible())
        EditVale->setFocus();
}

// Each match overwrites the one before it, so the last city's code is the one that stays.
void TFormIdentificaCliente::KvIBGE1BuscaEfetuada()
{
    for (int i = 0; i < KvIBGE1->Cidades().Count(); ++i)
        EditCMun->setText(QString::number(KvIBGE1->Cidades().GetObject(i)->CodMunicipio));
}

void TFormIdentificaCliente::EditPlacaExit()
{
    // Done on leaving the field and not while typing, so the operator's cursor is not moved by
    // setText.
    if (!EditPlaca->text().trimmed().isEmpty())
        EditPlaca->setText(TExec::RemoveCaractesresEspeciais(EditPlaca->text()));
}

void TFormIdentificaCliente::btnCMunClick()
{
    if (!servicos_.loja)
        return;
    // Declared before the search dialog so that it is destroyed after it: the dialog holds
    // pointers to this dataset and its fields.
    kv::DataSet ds;
    TPesquisasVenda(*servicos_.loja).AbrirCidades(ds);
    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr, servicos_.valores));
    f->setWindowTitle(QStringLiteral("Pesquisa de Cidade"));
    f->dsPesquisa = &ds;
    // Chooses the columns to list; one that the query does not return is skipped.
    for (const char* c : {"CIDADE", "CODMUN"})
        if (kv::Field* fld = ds.findField(QString::fromLatin1(c)))
            f->ListaField().Add(fld);
    kv::execModal(f.get());
    // The search dialog and this method share the dataset, and its current row is taken as the
    // operator's choice. The eof test covers a result without rows.
    if (f->Confirma() && !ds.eof()) {
        EditCMun->setText(ds.findField(QStringLiteral("CODMUN"))->asString());
        EditCidade->setText(ds.findField(QStringLiteral("CIDADE"))->asString());
        EditPlaca->setFocus();
    }
}

// Works in two steps: choose a customer and copy its record into the fields, then choose one of
// the vehicles stored under FIDCliente. Without a store connection neither search runs.
void TFormIdentificaCliente::btnPesquisaClienteClick()
{
    if (!servicos_.loja)
        return;
    {
        // The enclosing block ends this dataset and its dialog before the vehicle search begins.
        kv::DataSet ds;
        TPesquisasVenda(*servicos_.loja).AbrirClientes(ds);
        const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr, servicos_.valores));
        f->setWindowTitle(QStringLiteral("Pesquisa de Clientes"));
        f->dsPesquisa = &ds;
        if (kv::Field* r = ds.findField(QStringLiteral("RAZAOSOCIAL"))) {
            r->displayLabel = QStringLiteral("NOME/RAZÃO SOCIAL");
            r->displayWidth = 50;
        }
        for (const char* c : {"RAZAOSOCIAL", "ID", "CPF_CNPJ", "DIA_VENC"})
            if (kv::Field* fld = ds.findField(QString::fromLatin1(c)))
                f->ListaField().Add(fld);
        kv::execModal(f.get());
        if (f->Confirma() && !ds.eof()) {
            // Uses the field pointer directly, so AbrirClientes must return every column named
            // below.
            const auto v = [&ds](const char* c) { return ds.findField(QString::fromLatin1(c))->asString(); };
            // A punctuated CNPJ has 18 characters and the edit takes 14, so the punctuation must
            // go before setText or the last digits would be cut off.
            EditCNPJ->setText(v("CPF_CNPJ").remove(QRegularExpression(QStringLiteral("\\D"))));
            EditNome->setText(v("RAZAOSOCIAL"));
            // Locked so that the document and name shown keep matching the id stored in
            // FIDCliente; FormShow unlocks them once that id is 0.
            EditCNPJ->setEnabled(false);
            EditNome->setEnabled(false);
            // Filling the address by code starts no lookup; those run when the focus leaves the
            // postal code or the state.
            EditEndereco->setText(v("ENDERECO"));
            EditNumero->setText(v("NUMERO"));
            EditComplemento->setText(v("COMPLEMENTO"));
            EditBairro->setText(v("BAIRRO"));
            EditCidade->setText(v("CIDADE"));
            EditUF->setText(v("UF"));
            EditCEP->setText(v("CEP"));
            const QVariant codmun = ds.findField(QStringLiteral("CODMUN"))->value();
            // A null code becomes an empty field; toInt alone would show 0.
            EditCMun->setText(codmun.isNull() ? QString() : QString::number(codmun.toInt()));
            FIDCliente = ds.findField(QStringLiteral("ID"))->asInteger();
            FDiaVenc = ds.findField(QStringLiteral("DIA_VENC"))->asInteger();
            FDIAS = ds.findField(QStringLiteral("DIAS"))->asInteger();
        }
    }

    kv::DataSet veiculos;
    // Reached after a cancelled customer search too, with the id as it was before, 0 when no
    // customer is chosen.
    TPesquisasVenda(*servicos_.loja).AbrirVeiculos(veiculos, FIDCliente);
    // Without registered vehicles the plate is typed by hand; otherwise it is locked and comes
    // from the list below.
    if (veiculos.recordCount() == 0) {
        EditPlaca->setEnabled(true);
        return;
    }
    EditPlaca->setEnabled(false);
    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr, servicos_.valores));
    f->setWindowTitle(QStringLiteral("Pesquisa de Veiculos"));
    f->dsPesquisa = &veiculos;
    for (const char* c : {"PLACA", "MARCA", "MODELO", "ANO"})
        if (kv::Field* fld = veiculos.findField(QString::fromLatin1(c)))
            f->ListaField().Add(fld);
    kv::execModal(f.get());
    // Without a confirmed row the plate keeps the text it had.
    if (f->Confirma() && !veiculos.eof())
        EditPlaca->setText(veiculos.findField(QStringLiteral("PLACA"))->asString());
}
