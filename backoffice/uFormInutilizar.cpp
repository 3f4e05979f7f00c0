/*
 * Handles requests to void ranges of NFC-e numbers, in a dialog with a form for one request and a
 * grid of the stored ones. The rows live in linhas_ and atual_ marks the current one; recarregar()
 * rereads them and refills grid and form. ModoEdicao() and dsInutilizarDataChange() decide which
 * buttons are on, from the editing flags and the current row. Voiding hands the row to the store,
 * then rereads it on a timer until an answer flag appears or the reads run out. Meanwhile ocupado_
 * keeps the dialog open. A row with a protocol can be printed as a receipt.
 */
#include "backoffice/uFormInutilizar.h"
#include "backoffice/GradeConsulta.h"

#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "platform/Timer.h"
#include "printing/KvRelatorioModelo.h"
#include "sale/EnvioNFCe.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Shows a message with a lone OK button and drops the result, so it can inform but not ask. With
// the text alone it is a warning headed "Aviso".
void avisoInutilizar(const QString& texto, TExec::TipoMensagem tipo = TExec::MessAviso,
                     const QString& titulo = S("Aviso"))
{
    TExec::ShowMess(texto, titulo, {S("OK")}, tipo);
}

// The voiding receipt on A4.
const char* const kComprovante = R"(<html><head>
<meta name="kv-pagina" content="largura=210;altura=297;margens=10,10,10,10">
<style>body { font-family: "Courier New", monospace; font-size: 10pt; } .n { font-weight: bold; } .c { text-align: center; }</style>
</head><body>
<p>Empresa: {{Empresa.RAZAOSOCIAL}}<br>CNPJ   : {{Empresa.CNPJ}}<br>IE: {{Empresa.IE}}</p>
<p class="c n">DOCUMENTO DE INUTILIZAÇÃO DE NF-E</p>
<p>{{Inutilizacao.EMISSAO}}</p>
<p>Protocolo : {{Inutilizacao.PROTOCOLO}}<br>{{Inutilizacao.DATAPROTOCOLO}}</p>
<hr>
<p>{{Inutilizacao.XML_RETORNO}}</p>
<p>Nº INICIAL: {{Inutilizacao.NUMERO_INICIAL}}<br>Nº FINAL: {{Inutilizacao.NUMERO_FINAL}}<br>SÉRIE     : {{Inutilizacao.SERIE}}<br>MODELO    : {{Inutilizacao.MODELO}}<br>ANO       : {{Inutilizacao.ANO}}</p>
</body></html>)";

} // namespace

// The store is built from *servicos.Conexao, so the connection must be set before the dialog is
// created. Relogio may stay null; the receipt then takes the default clock.
TFormInutilizar::TFormInutilizar(const TServicosInutilizar& servicos, QWidget* parent)
    : QDialog(parent), s_(servicos), store_(*servicos.Conexao, servicos.Empresa)
{
    setObjectName(S("FormInutilizar"));
    setWindowTitle(S("Inutlizar NFC-e"));
    resize(596, 442);
    // Closing hides the dialog without destroying it; whoever created it deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* raiz = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(S("PageControl1"));
    raiz->addWidget(PageControl1);

    auto* detalhe = new QWidget(PageControl1);
    detalhe->setObjectName(S("TabDetalhe"));
    auto* form = new QFormLayout;
    const auto editor = [&](const char* nome, const char* rotulo, bool numero) {
        auto* e = new QLineEdit(detalhe);
        e->setObjectName(QString::fromLatin1(nome));
        // Nine digits fit an int, so the toInt() calls in btnSalvarClick() cannot overflow on
        // typed numbers. The validator lets a field be left empty, which is why saving tests for
        // that itself.
        if (numero)
            e->setValidator(new QIntValidator(0, 999999999, e));
        form->addRow(QString::fromUtf8(rotulo), e);
        return e;
    };
    CodProd = editor("CodProd", "Ano", true);
    cxDBTextEdit1 = editor("cxDBTextEdit1", "Mod.", true);
    cxDBTextEdit2 = editor("cxDBTextEdit2", "Série", true);
    cxDBTextEdit3 = editor("cxDBTextEdit3", "Número Inicial", true);
    cxDBTextEdit4 = editor("cxDBTextEdit4", "Número Final", true);
    cxDBTextEdit5 = editor("cxDBTextEdit5", "Justificativa", false);
    // Together with the minimum tested on saving, a justification runs from 15 to 50 characters.
    cxDBTextEdit5->setMaxLength(50);
    auto* grupo = new QGroupBox(S("DADOS RETORNO"), detalhe);
    auto* fg = new QFormLayout(grupo);
    editMsg = new QLineEdit(grupo);
    editMsg->setObjectName(S("editMsg"));
    editProtocolo = new QLineEdit(grupo);
    editProtocolo->setObjectName(S("editProtocolo"));
    // mostrar() fills these two from the answer kept in the row. Being disabled also takes them
    // out of the focus chain that Enter walks through.
    for (QLineEdit* e : {editMsg, editProtocolo}) {
        e->setReadOnly(true);
        e->setEnabled(false);
    }
    fg->addRow(QString(), editMsg);
    fg->addRow(S("Protocolo"), editProtocolo);
    const auto botao = [&](const char* nome, const char* texto) {
        auto* b = new QPushButton(QString::fromUtf8(texto), detalhe);
        b->setObjectName(QString::fromLatin1(nome));
        return b;
    };
    btnInutilizar = botao("btnInutilizar", "&Inutilizar");
    btnComprovanteCanc = botao("btnComprovanteCanc", "Comprovante");
    btnAlterar = botao("btnAlterar", "&Alterar");
    btnExcluir = botao("btnExcluir", "&Excluir");
    btnSalvar = botao("btnSalvar", "&Salvar");
    btnCancelar = botao("btnCancelar", "&Cancel");
    btnNovo = botao("btnNovo", "&Novo");
    auto* ld = new QVBoxLayout(detalhe);
    ld->addLayout(form);
    ld->addWidget(grupo);
    auto* lb = new QHBoxLayout;
    for (QPushButton* b : {btnInutilizar, btnComprovanteCanc, btnAlterar, btnExcluir, btnSalvar, btnCancelar, btnNovo}) {
        // An auto-default button would be pressed by Enter, which keyPressEvent() uses to move the
        // focus.
        b->setAutoDefault(false);
        lb->addWidget(b);
    }
    ld->addLayout(lb);
    PageControl1->addTab(detalhe, S("Detalhe"));

    auto* pesquisa = new QWidget(PageControl1);
    pesquisa->setObjectName(S("TabPesquisa"));
    // The columns stand in the same order as the values recarregar() appends, so the two lists
    // have to change together.
    cxGrid1 = kv::consulta::CriarGrade(pesquisa, S("cxGrid1"),
                                       {{S("ANO"), S("Ano"), {}},
                                        {S("MODELO"), S("Modelo"), {}},
                                        {S("SERIE"), S("Série"), {}},
                                        {S("NUMERO_INICIAL"), S("Número Inicial"), {}},
                                        {S("NUMERO_FINAL"), S("Número Final"), {}},
                                        {S("JUSTIFICATIVA"), S("Justificativa"), {}},
                                        {S("PROTOCOLO"), S("Protocolo"), {}}});
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    (new QVBoxLayout(pesquisa))->addWidget(cxGrid1);
    PageControl1->addTab(pesquisa, S("Pesquisa"));
    kv::consulta::AoMudarLinha(cxGrid1, this, [this] {
        const int linha = kv::consulta::LinhaAtual(cxGrid1);
        // The grid is disabled during an edit, but code can still move its current row; without
        // the test on editando_ such a move would overwrite what was typed.
        if (!editando_ && linha >= 0)
            Selecionar(linha);
    });

    connect(btnNovo, &QPushButton::clicked, this, &TFormInutilizar::btnNovoClick);
    connect(btnAlterar, &QPushButton::clicked, this, &TFormInutilizar::btnAlterarClick);
    connect(btnSalvar, &QPushButton::clicked, this, &TFormInutilizar::btnSalvarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TFormInutilizar::btnCancelarClick);
    connect(btnExcluir, &QPushButton::clicked, this, &TFormInutilizar::btnExcluirClick);
    connect(btnInutilizar, &QPushButton::clicked, this, &TFormInutilizar::btnInutilizarClick);
    connect(btnComprovanteCanc, &QPushButton::clicked, this, &TFormInutilizar::btnComprovanteCancClick);

    PageControl1->setCurrentIndex(0);
    // No row is loaded yet, so this leaves Novo as the one enabled button; recarregar() then sets
    // the others for the first row.
    ModoEdicao(false);
    recarregar();
}

// Points into linhas_, or is null when no row is current. The pointer dies when recarregar()
// replaces the vector, so a caller that still needs the row after a reload must copy it first.
const TInutilizacao* TFormInutilizar::atual() const
{
    return atual_ >= 0 && atual_ < int(linhas_.size()) ? &linhas_[std::size_t(atual_)] : nullptr;
}

// Rereads the list and makes the row with the key of irPara current. Without irPara, or when that
// key is gone, it takes the first row, and -1 for an empty list. Grid row i must remain
// linhas_[i], because Selecionar() uses the grid's row number as the index.
void TFormInutilizar::recarregar(const std::optional<TInutilizacao>& irPara)
{
    linhas_ = store_.Lista();
    kv::DataSet& grade = kv::consulta::DadosGrade(cxGrid1);
    // Emptying and refilling can move the grid's current row; with signals on, that would call
    // Selecionar() and change atual_ while the grid is half filled.
    cxGrid1->selectionModel()->blockSignals(true);
    grade.emptyDataSet();
    atual_ = linhas_.empty() ? -1 : 0;
    for (int i = 0; i < int(linhas_.size()); ++i) {
        const TInutilizacao& x = linhas_[std::size_t(i)];
        const QStringList v{QString::number(x.Ano),           QString::number(x.Modelo),
                            QString::number(x.Serie),         QString::number(x.NumeroInicial),
                            QString::number(x.NumeroFinal),   x.Justificativa,
                            x.Protocolo};
        grade.appendRecord(QVariantList(v.begin(), v.end()));
        if (irPara && x.MesmaChave(*irPara))
            atual_ = i;
    }
    cxGrid1->selectionModel()->blockSignals(false);
    if (atual_ >= 0)
        kv::consulta::MudarLinha(cxGrid1, atual_);
    // Called outright because an empty list brings no row change, yet the fields still have to be
    // cleared.
    mostrar();
}

void TFormInutilizar::Selecionar(int linha)
{
    if (linha < 0 || linha >= int(linhas_.size()))
        return;
    atual_ = linha;
    mostrar();
}

void TFormInutilizar::mostrar()
{
    const TInutilizacao* x = atual();
    // Gives an empty text when there is no row, so the fields go blank instead of showing 0.
    // Arguments are evaluated before the call, hence the second null test in each one.
    const auto n = [&](int v) { return x ? QString::number(v) : QString(); };
    CodProd->setText(n(x ? x->Ano : 0));
    cxDBTextEdit1->setText(n(x ? x->Modelo : 0));
    cxDBTextEdit2->setText(n(x ? x->Serie : 0));
    cxDBTextEdit3->setText(n(x ? x->NumeroInicial : 0));
    cxDBTextEdit4->setText(n(x ? x->NumeroFinal : 0));
    cxDBTextEdit5->setText(x ? x->Justificativa : QString());
    editMsg->setText(x ? x->Mensagem : QString());
    editProtocolo->setText(x ? x->Protocolo : QString());
    dsInutilizarDataChange();
}

// Defined here because the unique_ptr to TFormWait needs the complete type to delete it, and the
// header only declares the class.
TFormInutilizar::~TFormInutilizar() = default;

void TFormInutilizar::ModoEdicao(bool editando)
{
    editando_ = editando;
    for (QLineEdit* e : {CodProd, cxDBTextEdit1, cxDBTextEdit2, cxDBTextEdit3, cxDBTextEdit4, cxDBTextEdit5})
        e->setReadOnly(!editando);
    btnNovo->setEnabled(!editando);
    btnAlterar->setEnabled(!editando);
    btnExcluir->setEnabled(!editando);
    btnSalvar->setEnabled(editando);
    btnCancelar->setEnabled(editando);
    cxGrid1->setEnabled(!editando);
    // Alterar and Excluir were turned on above whatever the row is; this narrows them to what the
    // current row allows.
    if (!editando)
        dsInutilizarDataChange();
}

// Fits the buttons to the current row. An unfinished row on a station with ServidorNfce false can
// be changed or deleted but not voided; a finished one with a protocol offers its receipt alone.
void TFormInutilizar::dsInutilizarDataChange()
{
    const TInutilizacao* x = atual();
    const bool livre = !inserindo_ && x && !x->Concluida();
    btnInutilizar->setEnabled(!editando_ && livre && s_.ServidorNfce);
    if (!editando_) {
        btnExcluir->setEnabled(livre);
        btnAlterar->setEnabled(livre);
    }
    btnComprovanteCanc->setEnabled(!editando_ && x && !x->Protocolo.trimmed().isEmpty());
}

// Blanks the fields without touching linhas_ or atual_, so the row shown before is still current
// and btnCancelarClick() can bring it back.
void TFormInutilizar::btnNovoClick()
{
    inserindo_ = true;
    ModoEdicao(true);
    for (QLineEdit* e : {CodProd, cxDBTextEdit3, cxDBTextEdit4, cxDBTextEdit5, editMsg, editProtocolo})
        e->clear();
    // Proposes model 65, the NFC-e, and the store's own series; both fields stay editable.
    cxDBTextEdit1->setText(S("65"));
    cxDBTextEdit2->setText(QString::number(store_.SerieEmpresa()));
    dsInutilizarDataChange();
    CodProd->setFocus();
}

// The slot is public and can be called while its button is off, so the row's state is tested again
// here.
void TFormInutilizar::btnAlterarClick()
{
    const TInutilizacao* x = atual();
    if (!x || x->Concluida())
        return;
    inserindo_ = false;
    ModoEdicao(true);
    CodProd->setFocus();
}

void TFormInutilizar::btnSalvarClick()
{
    // The tests run while the table is built; the loop then reports the first failure in field
    // order and focuses that field. The justification is measured without outer spaces, so 14
    // letters and a blank count as 14 and are refused.
    const struct {
        QLineEdit* e;
        const char* msg;
        bool vazio;
    } checagens[] = {
        {CodProd, "Favor Informar o Ano", CodProd->text().trimmed().isEmpty()},
        {cxDBTextEdit3, "Favor Informar o Número Inicial", cxDBTextEdit3->text().trimmed().isEmpty()},
        {cxDBTextEdit4, "Favor Informar o Número Final", cxDBTextEdit4->text().trimmed().isEmpty()},
        {cxDBTextEdit5, "Favor Informar uma Justificativa com ao menos 15 Caracteres",
         cxDBTextEdit5->text().trimmed().size() < 15},
    };
    for (const auto& c : checagens)
        if (c.vazio) {
            avisoInutilizar(QString::fromUtf8(c.msg));
            c.e->setFocus();
            return;
        }
    TInutilizacao novo;
    novo.Ano = CodProd->text().trimmed().toInt();
    novo.Modelo = cxDBTextEdit1->text().trimmed().toInt();
    novo.Serie = cxDBTextEdit2->text().trimmed().toInt();
    novo.NumeroInicial = cxDBTextEdit3->text().trimmed().toInt();
    novo.NumeroFinal = cxDBTextEdit4->text().trimmed().toInt();
    novo.Justificativa = cxDBTextEdit5->text();
    try {
        // Alterar() gets the row as loaded besides the new values, because the edit may have
        // changed the fields that identify it.
        if (inserindo_)
            store_.Inserir(novo);
        else if (const TInutilizacao* x = atual())
            store_.Alterar(*x, novo);
    } catch (const std::exception& e) {
        // The row stays in editing mode, as typed.
        avisoInutilizar(QString::fromUtf8(e.what()), TExec::MessError, S("Erro"));
        return;
    }
    // The flags fall before the reload because the row-change handler ignores the grid while
    // editando_ is set. The reload then looks for the saved row by its new key.
    inserindo_ = false;
    ModoEdicao(false);
    recarregar(novo);
}

void TFormInutilizar::btnCancelarClick()
{
    inserindo_ = false;
    ModoEdicao(false);
    mostrar();
}

void TFormInutilizar::btnExcluirClick()
{
    const TInutilizacao* x = atual();
    if (!x || x->Concluida())
        return;
    // The result is the position of the pressed button, so 0 stands for "Sim" and anything else
    // leaves the row alone.
    if (TExec::ShowMess(S("Deseja excluir Inutilização?"), S("Excluíndo..."), {S("Sim"), S("Não")},
                        TExec::MessPergunta) != 0)
        return;
    store_.Excluir(*x);
    recarregar();
}

void TFormInutilizar::btnInutilizarClick()
{
    if (ocupado_)
        return;
    const TInutilizacao* x = atual();
    if (!x || x->Concluida() || !s_.ServidorNfce)
        return;
    // A copy, since recarregar() replaces linhas_ and x would then dangle.
    const TInutilizacao chave = *x;
    // Refused here rather than by the authority: the request would void nothing.
    std::vector<int> usados;
    try {
        usados = store_.NumerosAutorizados(chave);
    } catch (const std::exception& e) {
        avisoInutilizar(QString::fromUtf8(e.what()), TExec::MessError, S("Erro"));
        return;
    }
    if (!usados.empty()) {
        QStringList numeros;
        // Lists at most 20 numbers to keep the message readable: with 23 in use it shows the first
        // 20 and "e outros 3".
        for (std::size_t n = 0; n < usados.size() && n < 20; ++n)
            numeros << QString::number(usados[n]);
        if (usados.size() > 20)
            numeros << S("e outros %1").arg(usados.size() - 20);
        avisoInutilizar(S("A faixa contém números já autorizados nesta loja: %1. A inutilização não foi pedida.")
                            .arg(numeros.join(S(", "))));
        return;
    }
    if (!store_.Pedir(chave)) {
        recarregar(chave);
        return;
    }
    // The busy state and the wait window come before the first read, because lerResposta() uses
    // espera_ without a null test and may already finish in that call.
    ocupar(true);
    espera_ = std::make_unique<TFormWait>();
    espera_->Mostrar(S("AGUARDE..."));
    lerResposta(chave, 0);
}

void TFormInutilizar::ocupar(bool sim)
{
    ocupado_ = sim;
    // Everything goes off in both directions; on leaving the busy state, ModoEdicao(false) turns
    // on again just what the current row allows.
    for (QWidget* w : std::initializer_list<QWidget*>{btnInutilizar, btnComprovanteCanc, btnAlterar, btnExcluir,
                                                      btnSalvar, btnCancelar, btnNovo, cxGrid1})
        w->setEnabled(false);
    if (!sim)
        ModoEdicao(false);
}

// Reads the request once and either orders a later read or ends the wait and tells the outcome. A
// failed read or a vanished row ends it at once, with no further try.
void TFormInutilizar::lerResposta(const TInutilizacao& chave, int leitura)
{
    // As the send: a first read, then its polls and one more, on the clock's timers.
    std::optional<TInutilizacao> r;
    QString erro;
    try {
        r = store_.Ler(chave);
    } catch (const std::exception& e) {
        erro = QString::fromUtf8(e.what());
    }
    // With kTentativas at 3, reads 0 to 3 can each order another one and read 4 is the last, five
    // in all.
    if (erro.isEmpty() && r && r->FlagRetorno.isEmpty() && leitura <= TEnvioNFCe::kTentativas) {
        // One timer serves every read and is a child of the dialog. Its handler takes pedido_ and
        // leitura_ when it fires, so both are set before start().
        if (!passo_) {
            passo_ = new kv::Timer(this);
            passo_->setSingleShot(true);
            connect(passo_, &kv::Timer::timeout, this, [this] { lerResposta(pedido_, leitura_); });
        }
        pedido_ = chave;
        leitura_ = leitura + 1;
        passo_->start(TEnvioNFCe::kIntervaloMs);
        return;
    }
    if (r && r->FlagRetorno == QLatin1String("P"))
        espera_->Mostrar(S("Inutilizado..."));
    else if (r && r->FlagRetorno == QLatin1String("E"))
        espera_->Mostrar(S("Erro..."));
    // The wait window goes and the row is reloaded first, so the message appears over a dialog
    // that already shows the result.
    espera_.reset();
    ocupar(false);
    recarregar(chave);
    if (!erro.isEmpty())
        avisoInutilizar(erro, TExec::MessError, S("Erro"));
    else if (!r || r->FlagRetorno.isEmpty())
        avisoInutilizar(S("Sem resposta do serviço de emissão; o pedido de inutilização continua pendente."),
                        TExec::MessAviso, S("Erro"));
    else if (r->FlagRetorno == QLatin1String("E"))
        avisoInutilizar(S("Inutilização rejeitada: ") + r->Mensagem, TExec::MessAviso, S("Erro"));
    else
        avisoInutilizar(S("Numeração inutilizada. Protocolo: ") + r->Protocolo, TExec::MessConfirma);
}

void TFormInutilizar::reject()
{
    // A pending read calls back into this dialog.
    if (!ocupado_)
        QDialog::reject();
}

// The window's close button arrives here while Esc goes straight to reject(), so both refuse while
// a read is pending.
void TFormInutilizar::closeEvent(QCloseEvent* e)
{
    if (ocupado_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TFormInutilizar::btnComprovanteCancClick()
{
    const TInutilizacao* x = atual();
    if (!x || x->Protocolo.trimmed().isEmpty())
        return;
    const TEmpresaInutilizacao e = store_.Empresa();
    // The names of the set and its fields are what the template's placeholders address:
    // {{Empresa.CNPJ}} takes CNPJ from this one. Values are appended by position, in the order of
    // the field list.
    kv::DataSet empresa(S("Empresa"));
    empresa.createDataSet({kv::FieldDef("RAZAOSOCIAL"), kv::FieldDef("CNPJ"), kv::FieldDef("IE")});
    empresa.appendRecord({e.RazaoSocial, e.Cnpj, e.Ie});
    kv::DataSet linha(S("Inutilizacao"));
    linha.createDataSet({kv::FieldDef("EMISSAO"), kv::FieldDef("PROTOCOLO"), kv::FieldDef("DATAPROTOCOLO"),
                         kv::FieldDef("XML_RETORNO"), kv::FieldDef("NUMERO_INICIAL"), kv::FieldDef("NUMERO_FINAL"),
                         kv::FieldDef("SERIE"), kv::FieldDef("MODELO"), kv::FieldDef("ANO")});
    const QDateTime agora = (s_.Relogio ? *s_.Relogio : kv::clock()).now();
    // The quotes keep "Emissão: " literal; without them its m and s would be read as minutes and
    // seconds.
    linha.appendRecord({agora.toString(S("'Emissão: 'dd/MM/yyyy hh:mm:ss")), x->Protocolo,
                        S("Data      : ") + x->DataRecibo.toString(S("dd/MM/yyyy hh:mm:ss")), x->XmlRetorno,
                        QString::number(x->NumeroInicial), QString::number(x->NumeroFinal), QString::number(x->Serie),
                        QString::number(x->Modelo), QString::number(x->Ano)});
    TKvFonteDados fonte;
    // The source holds the addresses of local sets, so they have to live until the report is
    // prepared and shown.
    fonte.Conjuntos = {&empresa, &linha};
    TKvRelatorioPreparado rel;
    rel.Adicionar(TKvModeloRelatorio(QString::fromUtf8(kComprovante)), fonte);
    rel.Preview();
}

void TFormInutilizar::keyPressEvent(QKeyEvent* e)
{
    // Enter moves to the next control.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

#include "moc_uFormInutilizar.cpp"
