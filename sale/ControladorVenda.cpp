/*
 * Runs one sale at the station, from opening the coupon and adding items and payments to closing
 * it and clearing the screen. Items and payments go into the datasets of the shared TVenda, whose
 * hooks, set in the constructor, lead back to the helpers for coupon, item entry, payment and
 * closing. Fechar writes the closing in one store transaction; after its commit, a queue of timed
 * steps asks for the NFC-e, prints the slips and ends in fim, which frees the controller.
 * RetomarFechamento and RetomarCobrancaPix pick up what an interrupted run left behind.
 */
#include "sale/ControladorVenda.h"

#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "platform/Timer.h"
#include "printing/KvPosPrinter.h"
#include "sale/CancelamentoVenda.h"
#include "sale/ComprovantesVenda.h"
#include "sale/FechamentoVenda.h"
#include "sale/FinalizaVenda.h"
#include "sale/ImpressoraVenda.h"
#include "sale/PagamentoSeams.h"
#include "sale/ParametrosVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/Venda.h"

#include <QDir>
#include <QLocale>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcVenda, "kv.venda")

// The message and input boxes of the program, as an operator.
class OperadorPrograma : public kv::OperatorResponder {
public:
    int answerMessage(const kv::MessageRecord& m) override
    {
        return TExec::ShowMess(m.text, m.title, m.buttons, TExec::TipoMensagem(m.kind));
    }
    // An empty text that the operator accepted comes back as an empty string, while a cancelled
    // box comes back as nullopt, so callers can tell the two apart.
    std::optional<QString> answerInput(const QString& caption, const QString& prompt, const QString& value) override
    {
        // InputQueryEspecial edits its argument in place, hence the copy: the caller's default
        // value is const and stays as it was.
        QString v = value;
        if (!TExec::InputQueryEspecial(caption, prompt, v))
            return std::nullopt;
        return v;
    }
    int runModal(QDialog* dialog) override { return kv::execModal(dialog); }
};

// The saved payment forms, one per payment line.
void gravarFormas(TVenda& v, int caixa, const QString& serial)
{
    // Fechar calls this after Iniciar, so a throw from here reaches its catch and the closing is
    // undone. The loop reads payments by row index and does not move the cursor of cdspagos.
    kv::DataSet& pagos = *v.cdspagos;
    kv::DataSet& formas = *v.cdsForma;
    const kv::DataSet& cartoes = *v.cdsBandeiras;
    for (int i = 0; i < pagos.recordCount(); ++i) {
        const auto p = [&](const char* f) { return pagos.value(i, S(f)); };
        const QString descricao = p("DESCRICAO").toString();
        // Only the first five letters count, without regard to case: "Cartao Credito" gives
        // "CARTA" and is a card, "Dinheiro" gives "DINHE" and is not. For the others TIPO_CART is
        // written as 0.
        const bool cartao = descricao.left(5).toUpper() == QLatin1String("CARTA");
        // Counted before append, so the numbering goes on from the rows already there: with an
        // empty cdsForma three payments get 1, 2 and 3.
        const int item = formas.recordCount() + 1;
        try {
            formas.append();
            formas.setValue(S("COO"), v.FCupom);
            formas.setValue(S("SERIAL"), serial);
            formas.setValue(S("ITEM"), item);
            formas.setValue(S("VALOR"), p("VALOR"));
            formas.setValue(S("INDICE"), p("INDICE"));
            formas.setValue(S("DESCRICAO"), descricao);
            formas.setValue(S("ID_CAIXA"), caixa);
            formas.setValue(S("CANCELADO"), S("N"));
            formas.setValue(S("TIPO_CART"),
                            cartao && !cartoes.isEmpty() && cartoes.recNo() >= 0 ? cartoes.value(S("TIPO_CART")).toInt() : 0);
            formas.post();
        } catch (const std::exception& e) {
            // A row that failed before or during post may still be in edit; it is dropped here so
            // that the dataset is not left in an edit state when the exception goes up.
            if (formas.editing())
                formas.cancel();
            // A sale must not be emitted without one of its payments.
            throw std::runtime_error((S("Erro ao gravar Pagamento ") + QString::fromUtf8(e.what())).toStdString());
        }
    }
}

// The slip text comes from a payment row and is escaped, so characters in it are not taken as
// printer tags. The title is passed as it is, because the callers here give fixed text.
QStringList blocoCartao(const QString& via, const QString& texto)
{
    return QStringList{QString(), via, QString(), TKvPosPrinter::EscaparTexto(texto), QString()};
}
} // namespace

kv::OperatorResponder& TControladorVenda::OperadorPrograma()
{
    // One shared instance, made on the first call and kept until the program ends, so the
    // reference may be held by a controller for its whole life. The leading :: is needed because
    // inside this method the plain name means the method itself.
    static ::OperadorPrograma o;
    return o;
}

void TImpressaoDireta::ImprimirTexto(const QStringList& linhas)
{
    impressora_.KvECF1.ImprimirRelatorio(linhas, 1, true, true);
}

// Builds the helpers around the same TVenda and store connection and installs the hooks of TVenda.
// The hooks capture this, so the controller must outlive any use of them. Optional station
// functions that are not set count as 0 or an empty text; the store connection is the one piece
// that must be there.
TControladorVenda::TControladorVenda(TVenda& venda, TParametrosVenda& parametros, TEstacaoVenda estacao,
                                     IImpressaoVenda& impressao, kv::OperatorResponder& operador, QObject* parent)
    : QObject(parent),
      venda_(venda),
      par_(parametros),
      estacao_(std::move(estacao)),
      impressao_(impressao),
      operador_(operador)
{
    // The parameter estacao was moved into the member, so from here on only estacao_ may be read.
    // The check comes before the pointer is dereferenced for the helpers.
    if (!estacao_.loja)
        throw std::invalid_argument("TControladorVenda sem banco de dados");
    kv::db::Connection& loja = *estacao_.loja;
    cupom_ = std::make_unique<TCupomVenda>(venda_, loja, estacao_);
    // The company number is read once here for the item entry, whereas prepararFechamento reads it
    // again each time for the closing.
    entrada_ = std::make_unique<TEntradaItem>(venda_, *cupom_, loja, par_, estacao_.Empresa ? estacao_.Empresa() : 0, estacao_);
    fechamento_ = std::make_unique<TFechamentoVenda>(venda_, loja);
    fechamento_->CreateID = [this](const QString& t) { return estacao_.CreateID ? estacao_.CreateID(t) : 0; };
    fechamento_->CaixaAberto = [this] { return estacao_.CaixaAberto ? estacao_.CaixaAberto(usuario()) : 0; };
    pagamento_ = std::make_unique<TPagamento>(venda_);
    passo_ = new kv::Timer(this);
    passo_->setSingleShot(true);
    connect(passo_, &kv::Timer::timeout, this, &TControladorVenda::executar);

    // The helpers live as long as the controller, but the operator, the fiscal mode and the
    // deposit can change meanwhile. They are copied again at each post, so an item posted through
    // LancarItem gets current values too, and not those of the last AbrirVenda or AdicionarItem.
    venda_.cdsItemBeforePost = [this](kv::DataSet& ds) {
        cupom_->FIDUsuario = usuario();
        cupom_->NAOFISCAL = naoFiscal();
        cupom_->FDeposito = par_.FDeposito;
        entrada_->FIDUsuario = usuario();
        entrada_->cdsItemBeforePost(ds);
    };
    venda_.OnTotais = [this] { emit totaisAlterados(); };
    venda_.OnItemPostado = [this](bool cancelado) {
        if (cancelado)
            emit itemCancelado(venda_.cdsItem->recNo());
        else
            emit itemAdicionado(venda_.cdsItem->recNo());
    };
    // A payment row goes into the store with the closing's transaction (a
    // failure undoes the closing); outside a closing it is a transaction of
    // its own, and a failure is shown.
    const auto gravarNaLoja = [this](const std::function<void()>& gravar, const QString& erro) {
        // The row may be written before Fechar has prepared anything, so the serial, company and
        // date are refreshed first. While a closing is open the error is left to rise, because
        // showing it here would let Fechar commit without the row.
        prepararFechamento();
        if (fechamento_->Aberto()) {
            gravar();
            return;
        }
        try {
            gravar();
        } catch (const std::exception& e) {
            pergunta(erro + QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
        }
    };
    // gravarNaLoja is captured by value, since the constructor's local is gone by the time the
    // hook runs. The inner lambda may take ds by reference because it is called before the hook
    // returns.
    venda_.OnGravarForma = [this, gravarNaLoja](kv::DataSet& ds) {
        gravarNaLoja([&] { fechamento_->GravarForma(ds); }, S("Erro ao salvar forma de pagamento: "));
    };
    // Card rows are written by the closing, in its transaction: a closing
    // that fails leaves none of them behind.
    venda_.OnGravarBandeira = {};
    // A wallet payment not written stays in the sale; the closing writes it again.
    venda_.OnGravarCarteira = [this, gravarNaLoja](kv::DataSet& ds) {
        gravarNaLoja([&] { fechamento_->GravarCarteira(ds); }, S("Erro ao salvar pagamento da carteira digital: "));
    };
}

TControladorVenda::~TControladorVenda() = default;

int TControladorVenda::pergunta(const QString& texto, const QString& titulo, const QStringList& botoes, int tipo)
{
    return operador_.answerMessage(kv::MessageRecord{texto, titulo, botoes, tipo});
}

// Refreshes what the closing stamps on its rows. When the station gives no date, or an invalid
// one, the program clock's date is used, so DataECF does not keep a value from an earlier sale.
void TControladorVenda::prepararFechamento()
{
    fechamento_->Serial = estacao_.Serial ? estacao_.Serial() : QString();
    fechamento_->Empresa = estacao_.Empresa ? estacao_.Empresa() : 0;
    const QDate data = estacao_.DataECF ? estacao_.DataECF() : QDate();
    fechamento_->DataECF = data.isValid() ? data : kv::clock().now().date();
}

// Only Concluindo is taken from estado_. Open or free is worked out from the item rows, so a sale
// reloaded with items shows as Aberta without anyone setting a state, and clearing the items is
// enough to make it Livre.
TControladorVenda::Estado TControladorVenda::Situacao() const
{
    if (estado_ == Estado::Concluindo)
        return estado_;
    return venda_.cdsItem && !venda_.cdsItem->isEmpty() ? Estado::Aberta : Estado::Livre;
}

bool TControladorVenda::AbrirVenda()
{
    if (Ocupado())
        return false;
    cupom_->FIDUsuario = usuario();
    cupom_->NAOFISCAL = naoFiscal();
    cupom_->FDeposito = par_.FDeposito;
    return cupom_->AbreCupom(true, false);
}

TEntradaItem::Resultado TControladorVenda::AdicionarItem(const QString& codigo, double qtd, double precoTotal)
{
    if (Ocupado())
        return TEntradaItem::Resultado::Manter;
    entrada_->FIDUsuario = usuario();
    entrada_->Atacado = ModoPreco == 1;
    entrada_->Qtd = qtd > 0 ? qtd : 1;
    if (precoTotal > 0)
        venda_.FPreco = precoTotal;
    return entrada_->Vender(codigo);
}

// linha is the zero-based row in cdsItem, not an item number; with three items 0 to 2 are accepted
// and 3 is refused. The row is made current first, because CancelarItem of the cancellation class
// is given no row. The result is true only for Cancelado; other outcomes give false.
bool TControladorVenda::CancelarItem(int linha)
{
    if (Ocupado() || linha < 0 || linha >= venda_.cdsItem->recordCount())
        return false;
    venda_.cdsItem->setRecNo(linha);
    TCancelamentoVenda c(venda_, *estacao_.loja, estacao_.Serial ? estacao_.Serial() : QString());
    c.OnAviso = [this](const QString& t) { pergunta(t, S("Aviso"), {S("OK")}, TExec::MessAviso); };
    return c.CancelarItem() == TCancelamentoVenda::ResultadoItem::Cancelado;
}

// The callback puts the row into edit and fills it; posting is done here, which also runs the
// before-post hook. On any exception, not just std::exception, the unfinished row is cancelled and
// the error goes on to the caller, so the next append does not meet a half-filled row.
bool TControladorVenda::LancarItem(const std::function<void(kv::DataSet& itens)>& preencher)
{
    if (Ocupado())
        return false;
    kv::DataSet& itens = *venda_.cdsItem;
    try {
        preencher(itens);
        itens.post();
    } catch (...) {
        if (itens.editing())
            itens.cancel();
        throw;
    }
    return true;
}

void TControladorVenda::DefinirVendedor(int id, const QString& nome)
{
    venda_.FIDVendedor = id;
    venda_.FNomeVendedor = nome;
    emit vendedor(S("VENDEDOR: ") + nome);
}

bool TControladorVenda::OutroVendedor(int id) const { return venda_.ValidaCupomFrentista(par_.FrentistaCupom, id); }

void TControladorVenda::DefinirCliente(const TDadosCliente& cliente)
{
    if (Ocupado())
        return;
    cupom_->DefinirCliente(cliente);
    // The payment helper keeps its own copy of the customer as text. limpar empties it with the
    // sale, and RetomarFechamento fills it again from the coupon row after a restart.
    pagamento_->xIDCliente = QString::number(cliente.ID_CLIENTE);
}

double TControladorVenda::Saldo()
{
    // FSaldo is only the result of the last calculation, so it is worked out again before it is
    // read.
    pagamento_->Recalcular();
    return pagamento_->FSaldo;
}

TPagamento::Resultado TControladorVenda::AdicionarPagamento(int forma, double valor)
{
    if (Ocupado())
        return TPagamento::Resultado::Aberto;
    pagamento_->Recalcular();
    const double saldo = pagamento_->FSaldo;
    if (forma != 1 && TPagamento::Centavos(valor - saldo) > 0)
        throw std::invalid_argument("Valor maior que o saldo da venda");
    TPagamentoAceito aceito;
    aceito.valor = valor;
    // Only cash gives change.
    aceito.valorOK = forma == 1 ? std::min(valor, saldo) : valor;
    return AdicionarPagamento(forma, aceito);
}

TPagamento::Resultado TControladorVenda::AdicionarPagamento(int forma, const TPagamentoAceito& aceito)
{
    if (Ocupado())
        return TPagamento::Resultado::Aberto;
    // Forms 2, 3 and 5 have a dataset for their details; for other forms ds is null and
    // LancarPagamento writes the payment line alone.
    kv::DataSet* ds = forma == 2   ? venda_.cdsDuplicatas
                      : forma == 3 ? venda_.cdsBandeiras
                      : forma == 5 ? venda_.cdsCarteiras
                                   : nullptr;
    LancarPagamento(*pagamento_, forma, aceito, ds);
    return pagamento_->Recalcular();
}

void TControladorVenda::LancarPagamento(TPagamento& pagamento, int forma, const TPagamentoAceito& aceito,
                                        kv::DataSet* ds)
{
    // The detail row is posted before the payment is made. If a field or the post fails, the row
    // is cancelled and the exception leaves before EfetuaPagamento, so no payment line exists
    // without its details. An empty registro skips this part even when the form has a dataset.
    if (ds && !aceito.registro.isEmpty()) {
        ds->append();
        try {
            for (auto it = aceito.registro.cbegin(); it != aceito.registro.cend(); ++it)
                ds->setValue(it.key(), it.value());
            ds->post();
        } catch (...) {
            if (ds->editing())
                ds->cancel();
            throw;
        }
    }
    pagamento.Venda().estadoSimuladoEcf = tpsPagamento;
    pagamento.EfetuaPagamento(QString::number(forma), aceito.valor, 0, 0, aceito.valorOK);
}

// item is matched against the ITEM field, not the row index, and the first match ends the search.
// Nothing is removed once cdsForma holds rows, as those are the payment forms saved by a closing.
// After the removal the mirror is written again, so a restart does not bring the payment back.
bool TControladorVenda::RemoverPagamento(int item)
{
    if (Ocupado() || !venda_.cdsForma->isEmpty())
        return false;
    kv::DataSet& pagos = *venda_.cdspagos;
    for (int i = 0; i < pagos.recordCount(); ++i) {
        if (pagos.value(i, S("ITEM")).toInt() != item)
            continue;
        pagos.setRecNo(i);
        pagos.remove();
        venda_.Espelhar(pagos, TVenda::ArqPagos);
        pagamento_->Recalcular();
        emit totaisAlterados();
        return true;
    }
    return false;
}

// Writes the whole sale in one transaction: credit bills, payment forms, cards and wallets,
// registered hooks, items, and last the coupon row through ConcluirFechamento. Returns false when
// there is nothing to close, the controller is busy, or the closing was undone, in which case the
// sale stays open with its payments. True means recorded; printing still follows in the timed
// steps.
bool TControladorVenda::Fechar(bool abastecAuto)
{
    if (Ocupado() || venda_.cdsItem->isEmpty())
        return false;
    TVenda& v = venda_;
    TFechamentoVenda& fech = *fechamento_;
    kv::db::Connection& loja = *estacao_.loja;
    prepararFechamento();
    const QString serial = fech.Serial;
    const int caixa = estacao_.CaixaAberto ? estacao_.CaixaAberto(usuario()) : 0;

    // Started outside the try, so a failure to begin goes straight to the caller and does not pass
    // through the undo below.
    fech.Iniciar();
    try {
        TGravaDuplicatas dup(loja, fechamento_->CreateID);
        dup.idUsuario = usuario();
        dup.nomeUsuario = estacao_.NomeUsuario ? estacao_.NomeUsuario() : QString();
        dup.caixa = caixa;
        dup.cupom = v.FCupom;
        dup.serial = serial;
        dup.empresa = fech.Empresa;
        dup.dataVenda = fech.DataECF;
        dup.agora = kv::clock().now();
        dup.Gravar(*v.cdsDuplicatas);
        gravarFormas(v, caixa, serial);
        fech.GravarBandeirasECarteiras();
        kv::pagamento::gravarFechamento(v, loja);
        // Hooks run inside the transaction, so one that throws undoes the closing like any other
        // write. The coupon is compared because a hook may have been registered under an earlier
        // sale.
        for (const Gancho& g : ganchos_)
            if (g.cupom == v.FCupom)
                g.f(loja, v.FCupom, serial);

        {
            // The discount is spread over the items here because SalvarItens, which follows,
            // writes those items to the store.
            TVenda::EspelhoAdiado lote(v);
            TFechamentoVenda::RateioDescontoICMS(*v.cdsItem, false, v.FDesconto);
            lote.Concluir();
        }
        cupom_->FDeposito = par_.FDeposito;
        // The flag is on for this one SalvarItens call. The catch below turns it off as well, so a
        // throw in between does not leave it set for the next sale.
        cupom_->PararNoErro = true;
        cupom_->SalvarItens();
        cupom_->PararNoErro = false;
        TObsVenda o;
        o.observacao = v.FOBS;
        v.cdsItem->first(); // the station's observation is read from the first item
        o.placa = v.vplaca;
        o.vendedor = v.FNomeVendedor;
        const kv::DataSet& itens = *v.cdsItem;
        if (!itens.isEmpty() && itens.recNo() >= 0) {
            o.davos = itens.asString(S("DAVOS"));
            o.dav = itens.asString(S("DAV"));
            o.prevenda = itens.asString(S("PREVENDA"));
        }
        QString xObs = MontarObs(o);
        if (par_.ImprimeComanda) {
            // The same number the kitchen ticket prints: this station's own count.
            xObs = AcrescentarComanda(xObs, impressao_.Comprovantes().NumeroComanda());
        }
        v.FOBS.clear();
        IPostoVenda* posto = kv::venda::posto();
        // Any one of three things stops the NFC-e from being printed: the NaoImprimir switch, a
        // station module that marks all, or an automatic fueling sale. The value goes both into
        // the closing and to the NFC-e request.
        const bool xImprime = !NaoImprimir && !(posto && posto->MarcaTodos()) && !abastecAuto;
        // The completion of the coupon row is the closing's last write.
        ConcluirFechamento(xObs, xImprime);
        ganchos_.clear();
        return true;
    } catch (const std::exception& e) {
        cupom_->PararNoErro = false;
        // Once the transaction is closed there is nothing left to roll back, and reopening the
        // sale would let it be recorded twice. The error therefore goes to the caller instead of
        // the message saying that nothing was recorded.
        if (!fech.Aberto())
            throw; // recorded already: what failed after is the closing's own
        // The store is rolled back first, then the payment side is told, and only then is the
        // operator asked to read the message, so no box stands open over an unfinished
        // transaction.
        fech.Desfazer();
        kv::pagamento::fechamentoDesfeito(v);
        const QString texto = S("Não foi possível fechar a venda, nada foi gravado: ") + QString::fromUtf8(e.what());
        pergunta(texto, S("Erro"), {S("OK")}, TExec::MessError);
        emit falha(texto);
        return false;
    }
}

// Called by Fechar with the transaction still open; it opens the drawer, completes the coupon row,
// commits and queues the steps. Up to Confirmar an exception makes Fechar undo everything. If no
// transaction is open, the completion runs by itself and its failure is only shown, as there is no
// closing to undo.
void TControladorVenda::ConcluirFechamento(const QString& xObs, bool xImprime)
{
    prepararFechamento();
    TVenda& v = venda_;
    // 1. Drawer.
    if (par_.Gaveta) {
        try {
            impressao_.AbrirGaveta();
        } catch (const std::exception& e) {
            // A drawer that does not open does not stop the sale.
            qCWarning(lcVenda) << "gaveta:" << e.what();
        }
    }
    // 2. A pump calibration is recorded and then cancelled; nothing is sent.
    v.cdsItem->first();
    // The first item decides for the whole sale. This path commits, announces the closing and
    // clears through Desistir at once, without entering Concluindo and without queueing steps;
    // Desistir does nothing while the controller is busy, so the state must not be set before it.
    if (!v.cdsItem->isEmpty() && v.cdsItem->asString(S("FLAG_AFERICAO")) == QLatin1String("S")) {
        fechamento_->Confirmar();
        cupomFechado_ = v.FCupom;
        emit fechada(cupomFechado_);
        Desistir();
        emit livre();
        return;
    }
    // 3. Coupon completion and hand-off. Inside the closing the completion is
    // its last write: a failure there undoes the whole closing.
    const auto completar = [this, xObs] {
        fechamento_->CompletarCupom(xObs, pagamento_->SomaTroco(), ModoPreco);
    };
    const bool noFechamento = fechamento_->Aberto();
    if (noFechamento) {
        completar();
        // The observation and the print choice must be set before Confirmar. After an interruption
        // RetomarFechamento goes on from a stored observation and print choice instead of asking
        // for them again.
        fechamento_->ObsNFCe = xObs;
        fechamento_->ImprimeNFCe = xImprime;
        fechamento_->Confirmar();
    }
    cupomFechado_ = v.FCupom;
    estado_ = Estado::Concluindo;
    emit fechada(cupomFechado_);
    // Emptied for each new closing, so that Reimprimir cannot print the previous sale's receipt
    // when this one produces none.
    ultimoNaoFiscal_.clear();
    if (!noFechamento) {
        try {
            completar();
        } catch (const std::exception& e) {
            pergunta(S("Não foi possível enviar a NFC-e: ") + QString::fromUtf8(e.what()), S("Erro"), {S("OK")},
                     TExec::MessAviso);
        }
    }
    passosAposGravar(xObs, xImprime, true);
}

// Builds the queue that follows a recorded sale. The first number of each step is its wait in
// milliseconds before it runs. Steps that print call seguir themselves, and their pages go in
// front of the steps still waiting, which keeps the order receipt, cards, kitchen, credit,
// wallets, clearing. pedirNFCe is false when a resumed sale had already been sent.
void TControladorVenda::passosAposGravar(const QString& xObs, bool xImprime, bool pedirNFCe)
{
    std::vector<Passo> passos;
    passos.push_back({500, [this, xObs, xImprime, pedirNFCe] {
                          venda_.FOBS.clear();
                          venda_.vplaca.clear();
                          if (naoFiscal() || !EnviarNFCe || !pedirNFCe)
                              return;
                          // The coupon number is copied for the answer, which can arrive after
                          // this step has returned. Setting aguardandoNFCe_ holds the queue:
                          // neither seguir nor executar starts the next step while it is true.
                          const int coo = cupomFechado_;
                          aguardandoNFCe_ = true;
                          const auto erroEnvio = [this](const QString& erro) {
                              pergunta(S("Não foi possível enviar a NFC-e: ") + erro, S("Erro"), {S("OK")},
                                       TExec::MessAviso);
                          };
                          // Only the hand-off's end lets the closing go on: a
                          // request still waiting for the service is no answer.
                          auto terminou = std::make_shared<bool>(false);
                          // NaoEnviada is only a progress report and keeps the queue waiting. Any
                          // other answer is the end, an error being shown and the rest announced
                          // with nfceRespondida. The flag is shared because the answer, the false
                          // return and the exception below can each end the wait, and only the
                          // first may do so.
                          const auto aoResponder
                              = [this, coo, erroEnvio, terminou](FimNFCe::Tipo tipo, const QString& texto) {
                                    if (*terminou)
                                        return; // told twice: the first end counts
                                    if (tipo == FimNFCe::Tipo::NaoEnviada) {
                                        emit aguarde(S("Aguarde..."));
                                        return;
                                    }
                                    *terminou = true;
                                    if (tipo == FimNFCe::Tipo::Erro)
                                        erroEnvio(texto);
                                    else
                                        emit nfceRespondida(coo, texto);
                                    aguardandoNFCe_ = false;
                                    // If the answer comes while EnviarNFCe is still running,
                                    // executar starts the next step itself on its way out. Only a
                                    // later answer has to restart the queue from here.
                                    if (!executando_)
                                        proximo();
                                };
                          try {
                              // A false return without an answer means there is nothing to wait
                              // for, so the hold is lifted. Without this the queue would stop here
                              // and fim would not be reached.
                              if (!EnviarNFCe(coo, xImprime, xObs, FimNFCe(aoResponder)) && !*terminou) {
                                  *terminou = true;
                                  aguardandoNFCe_ = false;
                              }
                          } catch (const std::exception& e) {
                              if (!*terminou) {
                                  *terminou = true;
                                  aguardandoNFCe_ = false;
                                  erroEnvio(QString::fromUtf8(e.what()));
                              }
                          }
                      }});
    // 4. Non-fiscal receipt.
    passos.push_back({0, [this, xObs] {
                          if (naoFiscal() && !NaoImprimir && !par_.NaoImprimirNaoFiscal)
                              passosNaoFiscal(xObs);
                      }});
    // 5.
    passos.push_back({0, [this] { emit aguarde(S("Aguarde...")); }});
    passos.push_back({500, [this] {
                          venda_.estadoSimuladoEcf = tpsLivre;
                          // 6. Card transactions.
                          emit aguarde(S("Imprimindo Vias Cartão..."));
                          passosCartoes();
                      }});
    // 7. Kitchen ticket.
    passos.push_back({0, [this, xObs] {
                          // A '*' anywhere in the observation prints the ticket even with
                          // ImprimeComanda off, but passosComanda hands the text over only when it
                          // starts with '*'. So "*SEM SAL" prints with its text, while "MESA 4 *"
                          // prints a ticket without it.
                          if (par_.ImprimeComanda || xObs.contains(u'*'))
                              passosComanda(xObs);
                      }});
    // 8. Customer-credit slips.
    passos.push_back({0, [this] {
                          if (!par_.NaoImprimeVale)
                              passosVales();
                      }});
    // 9. Wallet slips.
    passos.push_back({0, [this] {
                          if (!venda_.cdsCarteiras->isEmpty() && !par_.NaoImprimeCarteira)
                              passosCarteiras();
                      }});
    // 10. Clear.
    passos.push_back({0, [this] { fim(); }});
    seguir(std::move(passos));
}

// Called after a start to settle a sale that was interrupted. With no pending closing the
// recovered sale simply goes on; with one, the coupon row tells whether it was rolled back, and
// the sale is reopened, or committed, and the remaining steps are run. It does nothing while busy
// or when there is neither a pending closing nor a recovered sale.
TControladorVenda::Retomada TControladorVenda::RetomarFechamento()
{
    const TVenda::Fechamento f = venda_.FechamentoPendente();
    if (Ocupado() || (f.cupom <= 0 && !venda_.Recuperada()))
        return Retomada::Nenhuma;
    prepararFechamento();
    const QString serial = fechamento_->Serial;
    const int cupom = f.cupom > 0 ? f.cupom : venda_.FCupom;
    // The coupon row, read once: its customer (the tender limits ask for
    // it) and, after a closing, how far that closing got.
    const auto linhas = estacao_.loja->rows(
        S("select ID_CLIENTE, FLAG_SIS, FLAG_ENVIAR, FLAG_RETORNO from CF_CUPOM where COO = :coo and SERIAL = :serial"),
        {{S("coo"), cupom}, {S("serial"), serial}});
    // A missing row and an empty or blank field both give an empty text, so the tests below treat
    // a coupon that was never written like one that was not completed.
    const auto texto = [&](const char* campo) {
        return linhas.empty() ? QString() : linhas.front().value(S(campo)).toString().trimmed();
    };
    const int cliente = texto("ID_CLIENTE").toInt();
    if (cliente > 0)
        pagamento_->xIDCliente = QString::number(cliente);
    if (f.cupom <= 0) {
        pagamento_->Recalcular();
        emit totaisAlterados();
        pergunta(S("Venda %1 recuperada: o sistema foi interrompido durante a venda.\r\n"
                   "Ela continua como estava, com os preços, descontos e pagamentos já lançados.")
                     .arg(cupom),
                 S("Venda recuperada"), {S("OK")}, TExec::MessAviso);
        return Retomada::Recuperada;
    }
    // Only the closing's last write sets the price mode of the coupon row:
    // set, the closing committed; unset or no row, the store rolled it back.
    const bool gravada = !texto("FLAG_SIS").isEmpty();
    if (!gravada) {
        // The sale in the mirror is the one from before the closing, its
        // totals and adjustment as the reload left them.
        venda_.FechamentoDesfeito();
        pagamento_->Recalcular();
        emit totaisAlterados();
        pergunta(S("A venda %1 não foi gravada: o sistema foi interrompido antes do fim do fechamento.\r\n"
                   "Ela foi reaberta como estava antes de fechar, com os pagamentos já recebidos; "
                   "feche-a novamente.")
                     .arg(f.cupom),
                 S("Venda recuperada"), {S("OK")}, TExec::MessAviso);
        return Retomada::Reaberta;
    }
    // Recorded: what followed the commit is done now. The NFC-e is asked for
    // unless the request reached the store before the stop.
    const bool pedida = texto("FLAG_ENVIAR") == QLatin1String("S") || !texto("FLAG_RETORNO").isEmpty();
    pergunta(S("A venda %1 foi gravada antes da interrupção do sistema.\r\n"
               "A NFC-e, as impressões e a confirmação dos cartões serão concluídas agora.")
                 .arg(f.cupom),
             S("Venda recuperada"), {S("OK")}, TExec::MessAviso);
    // The steps read the coupon number from the sale and from cupomFechado_, so both are set
    // before the queue starts. Entering Concluindo here makes the resumed closing block new input
    // just as a normal one does, until fim.
    venda_.FCupom = f.cupom;
    cupomFechado_ = f.cupom;
    estado_ = Estado::Concluindo;
    ultimoNaoFiscal_.clear();
    emit fechada(cupomFechado_);
    passosAposGravar(f.obs, f.imprime, !pedida);
    return Retomada::Concluida;
}

// Settles a Pix charge that was open when the program stopped. The charge is either found in the
// sale already, cancelled at the provider, added to the sale as a payment, or kept for the next
// start when its fate is unknown. It is dropped from the journal only once the outcome is certain.
TControladorVenda::RetomadaPix TControladorVenda::RetomarCobrancaPix()
{
    const std::optional<TVenda::CobrancaPix> aberta = venda_.CobrancaPixAberta();
    if (!aberta)
        return RetomadaPix::Nenhuma;
    const TVenda::CobrancaPix c = *aberta;
    // Written the Brazilian way with two decimals, so 1234.5 is shown as 1.234,50.
    const QString valor = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(c.valor, 'f', 2);
    const QString qual = S("A cobrança Pix de R$ %1 da venda %2 (txid %3)").arg(valor).arg(c.cupom).arg(c.txid);
    const auto avisar = [&](const QString& texto) {
        pergunta(qual + texto, S("Cobrança Pix"), {S("OK")}, TExec::MessAviso);
    };
    // Its row reached the sale before the stop: it was taken already.
    for (int i = 0; i < venda_.cdsCarteiras->recordCount(); ++i)
        if (venda_.cdsCarteiras->value(i, S("ID_VENDA")).toString() == c.txid) {
            // The txid is stored as ID_VENDA of the wallet row, which is how an already recorded
            // payment is recognised. Adding it again would count the same money twice.
            venda_.EncerrarCobrancaPix();
            return RetomadaPix::Paga;
        }
    // Starting from Outra means that a failure before the first answer leads to the branch that
    // keeps the charge, even if the exception carries no text. If the second question fails, the
    // stored error does the same.
    ICobrancaPix::Situacao situacao = ICobrancaPix::Situacao::Outra;
    QString endToEnd, erro;
    try {
        if (!ProvedorPix)
            throw std::runtime_error("nenhum PSP configurado nesta estação");
        const std::unique_ptr<ICobrancaPix> psp = ProvedorPix(c.psp);
        situacao = psp->Consultar(c.txid, c.valor, endToEnd);
        if (situacao == ICobrancaPix::Situacao::Ativa) {
            // Paid between the two questions, the provider refuses the
            // cancellation; the second question says which it was.
            try {
                psp->Cancelar(c.txid);
            } catch (const std::exception& e) {
                qCWarning(lcVenda) << "cobrança Pix" << c.txid << "não cancelada:" << e.what();
            }
            // Asked again whether or not the cancellation worked, since its failure is only logged
            // above. If the charge is still active after this, it is kept.
            situacao = psp->Consultar(c.txid, c.valor, endToEnd);
        }
    } catch (const std::exception& e) {
        erro = QString::fromUtf8(e.what());
    }
    if (!erro.isEmpty() || situacao == ICobrancaPix::Situacao::Ativa || situacao == ICobrancaPix::Situacao::Outra) {
        avisar(S(" não pôde ser resolvida no PSP%1.\r\nEla continua guardada e será consultada de novo no próximo "
                 "início do sistema; confira no PSP se o cliente pagou antes de receber de novo.")
                   .arg(erro.isEmpty() ? QString() : S(": ") + erro));
        return RetomadaPix::Mantida;
    }
    if (situacao == ICobrancaPix::Situacao::Cancelada) {
        venda_.EncerrarCobrancaPix();
        avisar(S(" não foi paga e foi cancelada no PSP."));
        return RetomadaPix::Cancelada;
    }
    // The charge was paid, but it can be added only to the sale it was made for. When that sale is
    // gone or another coupon is open, the operator is told to refund it, with the endToEnd code to
    // find it by.
    if (Ocupado() || venda_.cdsItem->isEmpty() || venda_.FCupom != c.cupom) {
        venda_.EncerrarCobrancaPix();
        avisar(S(" foi paga (%1), mas a venda não está mais aberta: faça a devolução ao cliente.").arg(endToEnd));
        return RetomadaPix::Paga;
    }
    // The wallet row clears the charge from the journal in the same write.
    pagamento_->Recalcular();
    // Recalcular just before gives PagamentoCarteira the balance that is open now, which includes
    // payments restored after the restart.
    AdicionarPagamento(5, PagamentoCarteira(c.carteira, c.txid, c.valor, pagamento_->FSaldo, endToEnd));
    emit totaisAlterados();
    avisar(S(" foi paga enquanto o sistema estava parado e foi lançada na venda."));
    return RetomadaPix::Paga;
}

void TControladorVenda::imprimir(const QStringList& rel, const char* oque)
{
    try {
        impressao_.ImprimirTexto(rel);
    } catch (const std::exception& e) {
        // The sale is recorded; a copy that does not print does not stop the
        // ones that follow, and the screens show the printer's state.
        qCWarning(lcVenda) << oque << "não impresso:" << e.what();
        emit falha(S("ERRO AO IMPRIMIR: ") + QString::fromUtf8(e.what()));
    }
}

void TControladorVenda::passosNaoFiscal(const QString& xObs)
{
    // With PERGUNTAIMP true the || skips the question and the receipt is printed at once; with
    // false the operator is asked. The answer is the button's index, so 0 is "SIM" and anything
    // else prints nothing.
    const bool imprimirCupom = par_.PERGUNTAIMP || pergunta(S("Deseja Fazer a Impressão do Cupom?"), S("Pergunta"),
                                                          {S("SIM"), S("NÃO")}, TExec::MessPergunta) == 0;
    if (!imprimirCupom)
        return;
    QStringList rel;
    try {
        impressao_.Comprovantes().ImprimirCupomNaoFiscal(rel, venda_.FCupom, xObs);
    } catch (const std::exception& e) {
        // A receipt that cannot be built does not stop the closing.
        qCWarning(lcVenda) << "cupom não fiscal:" << e.what();
        emit falha(S("ERRO AO IMPRIMIR: ") + QString::fromUtf8(e.what()));
        return;
    }
    // Kept before any page is printed, so Reimprimir can give the same receipt even when the
    // printer failed on it.
    ultimoNaoFiscal_ = rel;
    int vias = 1;
    if (par_.ViasCupom > 1 && pergunta(S("Imprimir ") + QString::number(par_.ViasCupom) + S(" Vias do Cupom?"),
                                       S("Pergunta"), {S("SIM"), S("NÃO")}, TExec::MessPergunta) == 0)
        vias = par_.ViasCupom;
    std::vector<Passo> passos;
    // The first copy has no wait and the others wait IntVias plus 500. With three copies and
    // IntVias 2000 the waits are 0, 2500 and 2500, then 2500 before the text file and a last pause
    // of 500. A step without a function is only a pause.
    for (int i = 0; i < vias; ++i)
        passos.push_back({i == 0 ? 0 : par_.IntVias + 500, [this, rel] { imprimir(rel, "cupom não fiscal"); }});
    passos.push_back({vias > 1 ? par_.IntVias + 500 : 0, [this, rel] {
                          QString erro;
                          if (!kv::writeFileAtomic(QDir(venda_.Pasta()).filePath(S("ImpressaoNaoFiscal.txt")),
                                                   rel.join(S("\r\n")).toUtf8(), &erro))
                              qCWarning(lcVenda) << "ImpressaoNaoFiscal.txt não gravado:" << erro;
                      }});
    passos.push_back({500, {}});
    seguir(std::move(passos));
}

// Two ways to print the card slips. With ViaCartSist off the terminal module prints its own
// pending slips, and nothing is queued. With it on, the slips come from the card rows of the sale,
// and the final confirmation is queued behind them, so it runs after both copies were tried.
void TControladorVenda::passosCartoes()
{
    ITefVenda* tef = Tef ? Tef() : kv::venda::tef();
    if (!par_.ViaCartSist) {
        if (!tef)
            return;
        try {
            tef->ImprimirTransacoesPendentes();
        } catch (const std::exception& e) {
            pergunta(S("A venda foi registrada, mas os comprovantes do cartão não foram impressos: ") +
                         QString::fromUtf8(e.what()),
                     S("Erro"), {S("OK")}, TExec::MessError);
        }
        return;
    }
    if (tef)
        tef->ConfirmarTransacoesPendentes(false);
    std::vector<Passo> passos;
    const kv::DataSet& cartoes = *venda_.cdsBandeiras;
    // Holds the wait for the next slip: zero until one is queued, then IntVias. A card with only
    // the second slip therefore starts at once if it is the first to print.
    int espera = 0;
    for (int i = 0; i < cartoes.recordCount(); ++i) {
        const QString c1 = cartoes.value(i, S("COMPROVANTE1")).toString();
        const QString c2 = cartoes.value(i, S("COMPROVANTE2")).toString();
        if (!c1.isEmpty()) {
            passos.push_back({espera, [this, c1] {
                                  emit display(S("Destaque a 1º Via"));
                                  imprimir(blocoCartao(S("************* Via Cliente **************"), c1), "via do cliente");
                              }});
            espera = par_.IntVias;
        }
        if (!c2.isEmpty()) {
            passos.push_back({espera, [this, c2] {
                                  emit display(S("Destaque a 2º Via"));
                                  // The sale is recorded and the card paid: a slip that
                                  // does not print is reported and may be printed again.
                                  for (;;) {
                                      // Repeats until the slip prints or the operator answers
                                      // anything but "SIM". A closed box counts as a refusal, so
                                      // the loop cannot trap the closing. The other steps stay
                                      // queued meanwhile.
                                      try {
                                          impressao_.ImprimirTexto(
                                              blocoCartao(S("************* Via Lojista **************"), c2));
                                          break;
                                      } catch (const std::exception& e) {
                                          if (pergunta(S("A venda foi registrada, mas a via do lojista não foi impressa: ") +
                                                           QString::fromUtf8(e.what()) + S("\r\nImprimir novamente?"),
                                                       S("Erro"), {S("SIM"), S("NÃO")}, TExec::MessError) != 0)
                                              break;
                                      }
                                  }
                              }});
            espera = par_.IntVias;
        }
    }
    passos.push_back({espera, [this] {
                          // Looked up again when the step runs, as the waits between the slips lie
                          // in between and the module found earlier may no longer be the current
                          // one.
                          ITefVenda* t = Tef ? Tef() : kv::venda::tef();
                          if (t)
                              t->ConfirmarTransacoesPendentes(true);
                      }});
    seguir(std::move(passos));
}

void TControladorVenda::passosComanda(const QString& xObs)
{
    emit aguarde(S("Imprimindo Comanda na Cozinha..."));
    // An empty ticket is not an error: nothing is printed and only the closing pause follows. A
    // ticket that cannot be built is reported and leaves the queue running.
    seguir({{500,
             [this, xObs] {
                 QStringList rel;
                 try {
                     impressao_.Comprovantes().ImprimirComanda(rel, xObs.startsWith(u'*') ? xObs : QString(),
                                                               venda_.FCupom);
                 } catch (const std::exception& e) {
                     qCWarning(lcVenda) << "comanda:" << e.what();
                     emit falha(S("ERRO AO IMPRIMIR: ") + QString::fromUtf8(e.what()));
                     return;
                 }
                 if (!rel.isEmpty())
                     imprimir(rel, "comanda");
             }},
            {500, {}}});
}

// Builds the slips now and only prints them later, so each step carries its own copy of the lines.
// A credit row whose slip fails is reported and skipped; one whose slip is empty leaves just a
// pause of 500. With ViasVale 2 and IntVias 2000, a row waits 1000, then 2500, and 2500 after the
// last copy.
void TControladorVenda::passosVales()
{
    emit aguarde(S("Imprimindo Vales..."));
    std::vector<Passo> passos;
    const kv::DataSet& dup = *venda_.cdsDuplicatas;
    for (int i = 0; i < dup.recordCount(); ++i) {
        QStringList rel;
        try {
            impressao_.Comprovantes().ImprimirComprovanteCredito(
                rel, dup.value(i, S("NVALOR")).toDouble(),
                dup.value(i, S("FK_CLIENTE")).toString() + S(" - VALE: ") + dup.value(i, S("VALE")).toString(),
                dup.value(i, S("COO")).toInt());
        } catch (const std::exception& e) {
            qCWarning(lcVenda) << "vale:" << e.what();
            emit falha(S("ERRO AO IMPRIMIR: ") + QString::fromUtf8(e.what()));
            continue;
        }
        if (rel.isEmpty()) {
            passos.push_back({500, {}});
            continue;
        }
        for (int c = 0; c < par_.ViasVale; ++c)
            passos.push_back({c == 0 ? 1000 : par_.IntVias + 500, [this, rel] { imprimir(rel, "vale"); }});
        passos.push_back({par_.IntVias + 500, {}});
    }
    seguir(std::move(passos));
}

// Builds each wallet slip only when its step runs, because the copy number is part of it. espera
// carries over from one wallet to the next: with two wallets, two copies and IntVias 3000, the
// waits are 1000 and 3500 for the first, 4000 and 3500 for the second, and 3000 at the end.
void TControladorVenda::passosCarteiras()
{
    emit aguarde(S("Imprimindo Carteiras Digitais..."));
    std::vector<Passo> passos;
    const kv::DataSet& cart = *venda_.cdsCarteiras;
    int espera = 0;
    for (int i = 0; i < cart.recordCount(); ++i) {
        const QString nome = cart.value(i, S("NOME_CARTEIRA")).toString();
        const double valor = cart.value(i, S("Valor")).toDouble();
        espera += 500;
        for (int via = 1; via <= par_.ViasCarteira; ++via) {
            passos.push_back({espera + 500, [this, nome, valor, via] {
                                  QStringList rel;
                                  try {
                                      impressao_.Comprovantes().ImprimirComprovanteCarteira(rel, nome, valor, via);
                                  } catch (const std::exception& e) {
                                      qCWarning(lcVenda) << "carteira:" << e.what();
                                      emit falha(S("ERRO AO IMPRIMIR: ") + QString::fromUtf8(e.what()));
                                      return;
                                  }
                                  emit display(S("Destaque a ") + QString::number(via) + S("º Via"));
                                  imprimir(rel, "comprovante da carteira");
                              }});
            espera = par_.IntVias;
        }
    }
    passos.push_back({espera, {}});
    seguir(std::move(passos));
}

// Last step of the queue. The sale is cleared before estado_ becomes Livre, so listeners of livre
// and the waiting functions find an empty sale and may start a new one.
void TControladorVenda::fim()
{
    emit aguarde(S("Fim das Impressões..."));
    emit aguarde(S("Limpando Venda..."));
    limpar();
    venda_.estadoSimuladoEcf = tpsLivre;
    emit aguarde(S("Aguarde..."));
    emit aguarde(QString());
    // 11. Idle text of the card terminal.
    if (ITefVenda* tef = Tef ? Tef() : kv::venda::tef())
        tef->ExibirMensagemPinPad();
    estado_ = Estado::Livre;
    passos_.clear();
    emit livre();
    // The list is moved out before it is run, because a function may call AoLiberar again, as
    // EmSequencia does, and adding to the list being walked would break the loop.
    auto pendentes = std::move(aoLiberar_);
    aoLiberar_.clear();
    for (auto& f : pendentes)
        f();
}

void TControladorVenda::NoFechamento(const QString& nome, AoFecharVenda f)
{
    // A second hook with the same name replaces the first instead of running twice, and hooks of
    // other coupons are thrown out on the way. Passing an empty function just removes the hook.
    std::erase_if(ganchos_, [&](const Gancho& g) { return g.nome == nome || g.cupom != venda_.FCupom; });
    if (f)
        ganchos_.push_back({nome, venda_.FCupom, std::move(f)});
}

// Common end of a finished and of an abandoned sale. cupomFechado_ and ultimoNaoFiscal_ are left
// alone on purpose of use: Reimprimir needs them after the sale is gone.
void TControladorVenda::limpar()
{
    ganchos_.clear();
    venda_.FOBS.clear();
    venda_.vplaca.clear();
    venda_.LimparVenda();
    pagamento_->xIDCliente.clear();
    emit limpa();
}

void TControladorVenda::Desistir()
{
    if (Ocupado())
        return;
    // Errors go on to the caller: a sale whose fuelings could not be
    // released is not cleared.
    TCancelamentoVenda c(venda_, *estacao_.loja, estacao_.Serial ? estacao_.Serial() : QString());
    c.OnAviso = [this](const QString& t) { pergunta(t, S("Aviso"), {S("OK")}, TExec::MessAviso); };
    c.Desistir();
    // Tenders let go of what they took or rewrote for this sale.
    kv::pagamento::vendaAbandonada(venda_);
    // Comes last, since the cancellation and the payment side above work on the rows that this
    // clears, and an exception from either leaves the sale as it is.
    limpar();
}

bool TControladorVenda::CancelarVenda()
{
    if (Ocupado())
        return false;
    if (venda_.cdsItem->isEmpty()) {
        pergunta(S("Nenhuma venda a ser cancelada."), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return false;
    }
    // Only an explicit "SIM" cancels: a box closed without a button keeps the sale.
    if (pergunta(S("ATENÇÃO: Confirma o cancelamento da Venda?"), S("CANCELAMENTO"), {S("SIM"), S("NÃO")},
                 TExec::MessPergunta) != 0)
        return false;
    // Gathered before Desistir, which clears the payment rows. The operator reads the list before
    // the sale disappears, and the cancellation then goes on whatever is answered.
    const QStringList eletronicos =
        TCancelamentoVenda(venda_, *estacao_.loja, estacao_.Serial ? estacao_.Serial() : QString()).PagamentosEletronicos();
    if (!eletronicos.isEmpty())
        pergunta(S("Esta venda tem pagamentos já aprovados que o cancelamento não desfaz:\r\n") + eletronicos.join(S("\r\n")) +
                     S("\r\nFaça o estorno manualmente."),
                 S("Atenção"), {S("OK")}, TExec::MessAtencao);
    Desistir();
    return true;
}

// Works on the last closed coupon, also after its sale was cleared. If a non-fiscal receipt was
// built its same lines are printed again; otherwise a listener of nfceReimprimir has to do it.
void TControladorVenda::Reimprimir()
{
    if (Ocupado() || cupomFechado_ <= 0)
        return;
    if (!ultimoNaoFiscal_.isEmpty())
        imprimir(ultimoNaoFiscal_, "cupom não fiscal");
    else
        emit nfceReimprimir(cupomFechado_);
}

// Runs the function at once when the controller is free, before returning to the caller. Otherwise
// it waits for the end of fim, in the order of the calls.
void TControladorVenda::AoLiberar(std::function<void()> f)
{
    if (!Ocupado()) {
        f();
        return;
    }
    aoLiberar_.push_back(std::move(f));
}

// Runs the tasks one after another, each starting only when the controller is free again, so a
// task may close a sale and the next waits for its printing. fim is called once, after the last
// task, or at once for an empty list.
void TControladorVenda::EmSequencia(std::vector<std::function<void()>> tarefas, std::function<void()> fim)
{
    auto fila = std::make_shared<std::deque<std::function<void()>>>(std::make_move_iterator(tarefas.begin()),
                                                                   std::make_move_iterator(tarefas.end()));
    // The function refers to itself only weakly, as a strong reference would keep it alive
    // forever. Between tasks the strong one sits in the function given to AoLiberar, and it goes
    // away when the sequence ends.
    auto passo = std::make_shared<std::function<void()>>();
    *passo = [this, fila, fim = std::move(fim), eu = std::weak_ptr<std::function<void()>>(passo)] {
        if (fila->empty()) {
            if (fim)
                fim();
            return;
        }
        const auto tarefa = std::move(fila->front());
        fila->pop_front();
        try {
            tarefa();
        } catch (const std::exception& e) {
            // Each task reports its own failures; one that escapes does not
            // stop the ones after it.
            qCWarning(lcVenda) << "tarefa da sequência:" << e.what();
            emit falha(QString::fromUtf8(e.what()));
        }
        if (auto p = eu.lock())
            AoLiberar([p] { (*p)(); });
    };
    (*passo)();
}

// ---- the steps -------------------------------------------------------------

void TControladorVenda::seguir(std::vector<Passo> passos)
{
    // Steps a step adds run before the ones that were already waiting.
    passos_.insert(passos_.begin(), std::make_move_iterator(passos.begin()), std::make_move_iterator(passos.end()));
    // While a step is running, executar goes on by itself when the step returns, and while the
    // NFC-e is awaited its answer does. Starting the timer here in those cases would let a step
    // overtake the one in progress.
    if (!executando_ && !aguardandoNFCe_)
        proximo();
}

void TControladorVenda::proximo()
{
    // A running timer already stands for the front step, and starting it again would begin its
    // wait anew.
    if (passos_.empty() || passo_->isActive())
        return;
    passo_->start(std::max(0, passos_.front().esperaMs));
}

void TControladorVenda::executar()
{
    if (passos_.empty())
        return;
    // Taken out of the queue before it runs, because the step may put new steps at the front
    // through seguir, or empty the queue in fim.
    Passo p = std::move(passos_.front());
    passos_.pop_front();
    executando_ = true;
    try {
        if (p.f)
            p.f();
    } catch (const std::exception& e) {
        // The sale is recorded: what failed after it is reported and the
        // remaining steps still run, so the sale is always cleared.
        qCWarning(lcVenda) << "fechamento:" << e.what();
        emit falha(QString::fromUtf8(e.what()));
    }
    executando_ = false;
    if (!aguardandoNFCe_)
        proximo();
}
