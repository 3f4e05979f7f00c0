#include "sale/EnvioNFCe.h"

#include "core/uFuncoes.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/StationPaths.h"
#include "platform/Timer.h"
#include "printing/KvNFeDANFCEClass.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/TimerForm.h"
#include "sale/Venda.h"
#include "services/KvIBPTax.h"

#include <QSqlRecord>
#include <algorithm>

const QString TEnvioNFCe::kExcedida = QStringLiteral("Tentativa de envio de NFC-e excedida");
const QString TEnvioNFCe::kRejeicaoValorItem = QStringLiteral(
    "Rejeicao: Valor do Produto difere do produto Valor Unitario de Comercializacao e Quantidade Comercial");

namespace {

const QString kAviso = QStringLiteral("Aviso");
const QString kPergunta = QStringLiteral("Pergunta");

QString txt(const QSqlRecord& r, const char* c) { return r.value(QString::fromLatin1(c)).toString(); }

} // namespace

TEnvioNFCe::TEnvioNFCe(kv::db::Connection& conexao, TParametrosVenda& parametros, TImpressoraVenda& impressora)
    : conexao_(conexao), parametros_(parametros), impressora_(impressora)
{
    KvNFe1.Configuracoes().Geral().setModeloDF(kv::TdfModeloDF::moNFCe);
    KvNFe1.setDANFE(&impressora_.KvECF1);
}

struct TEnvioNFCe::Assincrono {
    kv::Timer timer;
    int cupom = 0;
    bool imprimir = false;
    bool reenvio = false;
    int contagem = -1; // -1: the first read, before the wait box
    bool ultima = false;
    FimEnvio fim;
    QString resultado;
    // The DANFE copies still to print, one per interval, before fim.
    int copias = 0;
    bool copiando = false;
};

TEnvioNFCe::~TEnvioNFCe() = default;

bool TEnvioNFCe::pedir(int cupom, const QString& condicao)
{
    return conexao_.execute(QStringLiteral("update CF_CUPOM set FLAG_ENVIAR = 'S', FLAG_RETORNO = NULL "
                                           "where COO = :coo and SERIAL = :serial")
                                + condicao,
                            {{QStringLiteral("coo"), cupom}, {QStringLiteral("serial"), Serial}})
           > 0;
}

TEnvioNFCe::Resposta TEnvioNFCe::ler(int cupom)
{
    // The service writes these rows; reading them takes no lock.
    const auto rows = conexao_.rows(
        QStringLiteral("select FLAG_RETORNO, MSG_RETORNO, XML_RETORNO, PROTOCOLONFCE, VALOR, INFADICIONALNFCE "
                       "from CF_CUPOM %1 where COO = :coo and SERIAL = :serial")
            .arg(conexao_.sqlNoLock()),
        {{QStringLiteral("coo"), cupom}, {QStringLiteral("serial"), Serial}});
    Resposta r;
    if (rows.empty())
        return r;
    const QSqlRecord& x = rows.front();
    r.flag = txt(x, "FLAG_RETORNO").trimmed();
    r.msg = txt(x, "MSG_RETORNO");
    r.xml = txt(x, "XML_RETORNO");
    r.protocolo = txt(x, "PROTOCOLONFCE");
    r.infAdicional = txt(x, "INFADICIONALNFCE");
    r.valor = x.value(QStringLiteral("VALOR")).toDouble();
    return r;
}

void TEnvioNFCe::limparEnvio()
{
    enviando_ = false;
    KvNFe1.setDANFE(&impressora_.KvECF1);
    if (Venda) {
        Venda->FOBS.clear();
        Venda->vplaca.clear();
    }
    try {
        if (OnAtualizaDataHora)
            OnAtualizaDataHora();
    } catch (const std::exception& e) {
        // The clock query is refreshed again by the next screen that needs it.
        qWarning("NFC-e: data e hora do servidor não lidas: %s", e.what());
    }
    if (OnFimAguarde)
        OnFimAguarde();
}

void TEnvioNFCe::EnviarNFCeAssincrono(int vCupom, bool vimprimir, bool reevio, FimEnvio fim)
{
    pedirVez({vCupom, vimprimir, reevio, std::move(fim), {}}, false, {});
}

void TEnvioNFCe::EnviarNFCeVenda(int vCupom, bool vimprimir, FimEnvio fim, std::function<void()> naFila)
{
    pedirVez({vCupom, vimprimir, false, std::move(fim), {}}, true, naFila);
}

void TEnvioNFCe::pedirVez(Pedido p, bool daVenda, const std::function<void()>& naFila)
{
    if (!enviando_ && espera_.empty()) {
        iniciar(std::move(p));
        return;
    }
    // The customer at the counter waits for one send at most: the sale's
    // request goes before every other one waiting.
    if (daVenda)
        espera_.insert(espera_.begin() + esperaVenda_++, std::move(p));
    else
        espera_.push_back(std::move(p));
    if (daVenda && OnAguarde)
        OnAguarde(QStringLiteral("Aguarde..."));
    if (naFila)
        naFila();
}

void TEnvioNFCe::proximaDaFila()
{
    // A send that ends at once (answered meanwhile, a store error) hands the
    // service on in this same loop.
    if (naFilaEspera_)
        return;
    naFilaEspera_ = true;
    while (!enviando_ && !espera_.empty()) {
        Pedido p = std::move(espera_.front());
        espera_.pop_front();
        if (esperaVenda_ > 0)
            --esperaVenda_;
        iniciar(std::move(p));
    }
    naFilaEspera_ = false;
}

void TEnvioNFCe::terminar(FimEnvio fim, const QString& resultado, const QString& erro)
{
    limparEnvio();
    proximaDaFila();
    if (fim)
        fim(resultado, erro);
    if (!enviando_)
        proximaDaFila();
    if (!enviando_)
        proximoReenvio();
}

void TEnvioNFCe::iniciar(Pedido p)
{
    enviando_ = true;
    try {
        if (!pedir(p.cupom, p.condicao)) {
            // Answered meanwhile: nothing to wait for.
            terminar(std::move(p.fim), {}, {});
            return;
        }
    } catch (const std::exception& e) {
        terminar(std::move(p.fim), {}, QString::fromUtf8(e.what()));
        return;
    }
    if (!assincrono_) {
        assincrono_ = std::make_unique<Assincrono>();
        assincrono_->timer.setSingleShot(true);
        QObject::connect(&assincrono_->timer, &kv::Timer::timeout, [this] { passoAssincrono(); });
    }
    Assincrono& a = *assincrono_;
    a.cupom = p.cupom;
    a.imprimir = p.imprimir;
    a.reenvio = p.reenvio;
    a.contagem = -1;
    a.ultima = false;
    a.fim = std::move(p.fim);
    a.resultado.clear();
    a.copias = 0;
    a.copiando = false;
    a.timer.start(kIntervaloMs);
}

void TEnvioNFCe::passoAssincrono()
{
    Assincrono& a = *assincrono_;
    QString erro;
    try {
        if (a.copiando) {
            if (a.copias > 0) {
                proximaCopia();
                return;
            }
        } else {
            const Resposta r = ler(a.cupom);
            if (a.contagem < 0) {
                a.contagem = 0;
                if (OnAguarde)
                    OnAguarde(QStringLiteral("Aguarde..."));
                a.timer.start(kIntervaloMs);
                return;
            }
            ++a.contagem;
            if (!a.ultima && a.contagem >= kTentativas) {
                // One last look before giving up.
                a.ultima = true;
                a.timer.start(kIntervaloMs);
                return;
            }
            if (!a.ultima && r.flag.isEmpty()) {
                a.timer.start(kIntervaloMs);
                return;
            }
            a.resultado = concluir(r, a.imprimir, a.reenvio);
            if (a.copias > 0) {
                a.copiando = true;
                proximaCopia();
                return;
            }
        }
    } catch (const std::exception& e) {
        erro = QString::fromUtf8(e.what());
    }
    const QString resultado = erro.isEmpty() ? a.resultado : QString();
    FimEnvio fim = std::move(a.fim);
    a.fim = {};
    terminar(std::move(fim), resultado, erro);
}

void TEnvioNFCe::proximaCopia()
{
    Assincrono& a = *assincrono_;
    --a.copias;
    try {
        // One copy that fails does not stop the next one.
        imprimirDanfe();
    } catch (const std::exception& e) {
        if (OnDisplay)
            OnDisplay(QStringLiteral("ERRO AO IMPRIMIR: ") + QString::fromUtf8(e.what()));
    }
    // The printer's pause after each copy, the last one included.
    a.timer.start(std::max(0, parametros_.IntVias) + kIntervaloMs);
}

QString TEnvioNFCe::concluir(const Resposta& r, bool vimprimir, bool reevio)
{
    QString Result;
    const bool silencioso = reevio || parametros_.AUTOROBO || AUTOPOSTO;
    if (r.flag.isEmpty()) {
        Result = kExcedida;
        if (!silencioso) {
            TExec::ShowMess(kExcedida, kAviso, {QStringLiteral("OK")}, TExec::MessAviso);
            if (!r.xml.trimmed().isEmpty())
                imprimirRetorno(r, vimprimir, true);
        }
    } else if (r.flag == QLatin1String("E")) {
        Result = r.msg;
        if (!silencioso)
            TExec::ShowMess(r.msg, kAviso, {QStringLiteral("OK")}, TExec::MessAviso);
    } else if (!r.xml.trimmed().isEmpty()) {
        imprimirRetorno(r, vimprimir, false);
    }
    return Result;
}

void TEnvioNFCe::imprimirRetorno(const Resposta& r, bool vimprimir, bool umaVia)
{
    const TTributosAproximados t = CarregarRetornoNFCe(KvNFe1, r.xml, r.protocolo, tmpCadastro);
    const double troco = Venda && Venda->vTroco > 0 ? Venda->vTroco : r.valor;
    for (TKvNFeDANFCEClass* d : {static_cast<TKvNFeDANFCEClass*>(&impressora_.KvECF1),
                                 static_cast<TKvNFeDANFCEClass*>(&impressora_.KvNFCEGeneric),
                                 static_cast<TKvNFeDANFCEClass*>(&impressora_.KvNFCE)}) {
        d->vTribFed = t.Federal;
        d->vTribEst = t.Estadual;
        d->vTribMun = t.Municipal;
        d->vTroco = troco;
    }
    try {
        KvNFe1.setDANFE(&impressora_.DanfeNFCe());
        if (!vimprimir)
            return;
        if (!parametros_.PERGUNTAIMP &&
            TExec::ShowMess(QStringLiteral("Deseja Fazer a Impressão da NFC-e?"), kPergunta,
                            {QStringLiteral("SIM"), QStringLiteral("NÃO")}, TExec::MessPergunta) != 0)
            return;
        const int vias = parametros_.ViasCupom;
        if (umaVia || vias <= 1) {
            imprimirDanfe();
            return;
        }
        if (TExec::ShowMess(QStringLiteral("Imprimir ") + QString::number(vias) + QStringLiteral(" Vias da NFC-e?"),
                            kPergunta, {QStringLiteral("SIM"), QStringLiteral("NÃO")}, TExec::MessPergunta) != 0) {
            imprimirDanfe();
            return;
        }
        // Printed from the send's timer, so the pauses between them serve events.
        if (assincrono_)
            assincrono_->copias = vias;
    } catch (const std::exception& e) {
        if (OnDisplay)
            OnDisplay(QStringLiteral("ERRO AO IMPRIMIR: ") + QString::fromUtf8(e.what()));
    }
}

void TEnvioNFCe::imprimirDanfe()
{
    // A DANFE that did not print is told to the operator, who may print it
    // again (printer switched on, paper loaded) or leave it for the
    // management screen's reprint.
    for (;;) {
        try {
            KvNFe1.NotasFiscais().Imprimir();
            return;
        } catch (const std::exception& e) {
            const QString erro = QString::fromUtf8(e.what());
            if (OnDisplay)
                OnDisplay(QStringLiteral("ERRO AO IMPRIMIR: ") + erro);
            if (TExec::ShowMess(QStringLiteral("Não foi possível imprimir o DANFE da NFC-e: ") + erro +
                                    QStringLiteral("\r\nDeseja imprimir novamente?"),
                                QStringLiteral("Erro de Impressão"), {QStringLiteral("SIM"), QStringLiteral("NÃO")},
                                TExec::MessPergunta) != 0)
                return;
        }
    }
}

void TEnvioNFCe::CarregarTabelaIBPT(TKvIBPTax& ibpt, const QString& uf)
{
    const QString arquivo = kv::stationPath(QStringLiteral("IBPT\\TabelaIBPTax") + uf.trimmed() + QStringLiteral(".csv"));
    if (!ibpt.AbrirTabela(arquivo))
        return;
    tmpCadastro.Abrir();
    const TKvIBPTaxRegistros& itens = ibpt.Itens();
    for (int i = 0; i < itens.Count(); ++i) {
        const TKvIBPTaxRegistro* x = itens[i];
        TAliquotaIBPT a;
        a.NCM = x->NCM;
        a.Ex = x->Excecao.toInt();
        a.Tabela = int(x->Tabela);
        a.AliqEstadual = x->Estadual;
        a.AliqFederal = x->FederalNacional;
        a.AliqMunicipal = x->Municipal;
        a.AliqInternacional = x->FederalImportado;
        tmpCadastro.Adicionar(a);
    }
    tmpCadastro.ChaveArquivo = ibpt.ChaveArquivo();
    tmpCadastro.Fonte = ibpt.Fonte;
}

qint64 TEnvioNFCe::Inativo() const
{
    const qint64 ultima = UltimaEntradaMs ? UltimaEntradaMs() : 0;
    return std::max<qint64>(0, kv::clock().elapsedMs() - ultima) / 1000;
}

// The robot's and the resend's selections run every second and every half
// hour over a table that grows by every sale: each is written so that an
// index finds its rows, (SERIAL, PROTOCOLONFCE, FLAG_RETORNO) the robot's and
// (SERIAL, PROTOCOLONFCE, DATA_MOVIMENTO) the resend's. A missing
// protocol is NULL or empty; each case is its own branch, as a coalesce()
// or an OR over the column would read every row of the station.
namespace {
QString semProtocolo(const QString& colunas, const QString& condicao)
{
    const QString select = QStringLiteral("select ") + colunas + QStringLiteral(" from CF_CUPOM C where ");
    return select + QStringLiteral("C.PROTOCOLONFCE is null and ") + condicao + QStringLiteral(" union all ") + select +
           QStringLiteral("C.PROTOCOLONFCE = '' and ") + condicao;
}
} // namespace

QString TEnvioNFCe::SqlRobo()
{
    // The serial is compared through a sub-select so that a server's plan
    // cache plans this statement the same whatever the serial: with the
    // value in sight it kept choosing between re-planning every tick and
    // one plan, by a hair of estimated cost.
    return QStringLiteral("select X.COO, X.INFADICIONALNFCE from (") +
           semProtocolo(QStringLiteral("C.COO, C.INFADICIONALNFCE"),
                        QStringLiteral("C.SERIAL = (select cast(:serial as varchar(60))) and C.FLAG_RETORNO > '' "
                                       "and coalesce(C.FLAG_ENVIAR, 'N') <> 'S' and C.ECF_TIPO = 'NFC-E' "
                                       "and coalesce(C.CANCELADO, 'N') <> 'S' "
                                       "and exists (select 1 from CF_CUPOM_ITEM I where I.COO = C.COO and I.SERIAL = C.SERIAL)")) +
           QStringLiteral(") X order by X.COO");
}

QString TEnvioNFCe::SqlPendentes()
{
    return QStringLiteral("select X.COO from (") +
           semProtocolo(QStringLiteral("C.COO"),
                        QStringLiteral("C.SERIAL = :serial and C.DATA_MOVIMENTO >= :inicio and C.DATA_MOVIMENTO <= :hoje "
                                       "and exists (select 1 from CF_CUPOM_ITEM I where I.COO = C.COO and I.SERIAL = C.SERIAL) "
                                       "and coalesce(C.CANCELADO, 'N') <> 'S' and coalesce(C.NAOFISCAL, 'N') <> 'S' "
                                       "and coalesce(C.NUMERONFCE, 0) = 0")) +
           QStringLiteral(") X order by X.COO desc");
}

QString TEnvioNFCe::SqlRejeitados()
{
    return QStringLiteral("select COO from CF_CUPOM where FLAG_RETORNO = 'E' and SERIAL = :serial "
                          "and coalesce(CANCELADO, 'N') <> 'S' and coalesce(NAOFISCAL, 'N') <> 'S' "
                          "and MSG_RETORNO = :msg order by COO desc");
}

void TEnvioNFCe::TimerRoboTimer()
{
    // The robot's own send stops its timer until its answer; a tick that
    // comes while another send waits lets that send finish.
    if (enviando_ || !espera_.empty())
        return;
    const qint64 inativo = Inativo();
    if (OnRoboCont)
        OnRoboCont(QString::number(inativo) + QStringLiteral(" seg"));
    if (TimerRobo)
        TimerRobo->SetInterval(0);
    const bool vazia = !Venda || !Venda->cdsItem || Venda->cdsItem->isEmpty();
    if (inativo < 60 || !vazia) {
        retomarRobo();
        return;
    }
    try {
        parametros_.AUTOROBO = true;
        // Only this station's coupons: the request goes out under its serial.
        const auto rows = conexao_.rows(conexao_.top(SqlRobo(), 1), {{QStringLiteral("serial"), Serial}});
        if (rows.empty()) {
            retomarRobo();
            return;
        }
        if (OnTrazerFrente)
            OnTrazerFrente();
        if (OnFecharPosto)
            OnFecharPosto();
        if (OnRobo)
            OnRobo(QStringLiteral("ENVIANDO..."), QString());
        // The answer is waited for on the clock's timers; the robot's timer
        // stays stopped until it comes.
        iniciar({rows.front().value(QStringLiteral("COO")).toInt(),
                 false,
                 false,
                 [this](const QString& res, const QString& erro) { fimRobo(res, erro); },
                 {}});
    } catch (const std::exception& e) {
        if (OnRobo)
            OnRobo(QString::fromUtf8(e.what()), QString::fromUtf8(e.what()));
        retomarRobo();
    }
}

void TEnvioNFCe::fimRobo(const QString& res, const QString& erro)
{
    try {
        if (!erro.isEmpty()) {
            if (OnRobo)
                OnRobo(erro, erro);
        } else if (!res.isEmpty()) {
            if (OnRobo)
                OnRobo(res, res);
        } else {
            if (OnRobo)
                OnRobo(QStringLiteral("STATUS ROBÔ "), QString());
            if (parametros_.TipoAtividade == 2 && OnAbrirPosto)
                OnAbrirPosto();
        }
    } catch (const std::exception& e) {
        if (OnRobo)
            OnRobo(QString::fromUtf8(e.what()), QString::fromUtf8(e.what()));
    }
    retomarRobo();
}

void TEnvioNFCe::retomarRobo()
{
    parametros_.AUTOROBO = false;
    if (TimerRobo)
        TimerRobo->SetInterval(1000);
}

void TEnvioNFCe::corrigirValorItens(int cupom)
{
    // The item rows of this coupon of this station only, each to its
    // quantity times its price in cents, as the money column keeps it.
    const kv::db::Params chave{{QStringLiteral("coo"), cupom}, {QStringLiteral("serial"), Serial}};
    const auto itens = conexao_.rows(QStringLiteral("select ITEM, QTD, VALOR, VL_TOTAL_PROD from CF_CUPOM_ITEM "
                                                    "where COO = :coo and SERIAL = :serial"),
                                     chave);
    kv::db::Transaction t(conexao_);
    for (const QSqlRecord& i : itens) {
        const double total = kv::roundBr(i.value(QStringLiteral("QTD")).toDouble() * i.value(QStringLiteral("VALOR")).toDouble(), 2);
        if (!i.value(QStringLiteral("VL_TOTAL_PROD")).isNull() &&
            kv::roundBr(i.value(QStringLiteral("VL_TOTAL_PROD")).toDouble(), 2) == total)
            continue;
        kv::db::Params p = chave;
        p.insert(QStringLiteral("item"), i.value(QStringLiteral("ITEM")).toInt());
        p.insert(QStringLiteral("total"), total);
        conexao_.execute(QStringLiteral("update CF_CUPOM_ITEM set VL_TOTAL_PROD = :total "
                                        "where COO = :coo and SERIAL = :serial and ITEM = :item"),
                         p);
    }
    t.commit();
}

namespace {
// Still without an answer, as the resend selected it: a coupon answered
// meanwhile (late, or by another request) is not asked again.
const QString kAindaPendente = QStringLiteral(
    " and coalesce(PROTOCOLONFCE, '') = '' and coalesce(NUMERONFCE, 0) = 0 and coalesce(CANCELADO, 'N') <> 'S'");
const QString kAindaRejeitado = QStringLiteral(
    " and FLAG_RETORNO = 'E' and coalesce(PROTOCOLONFCE, '') = '' and coalesce(CANCELADO, 'N') <> 'S'");
} // namespace

void TEnvioNFCe::TimerNotificacaoTimer()
{
    if (enviando_ || Reenviando()) {
        // A send is waiting: try again shortly instead of in half an hour.
        if (TimerNotificacao)
            TimerNotificacao->SetInterval(60000);
        return;
    }
    if (TimerNotificacao)
        TimerNotificacao->SetInterval(1800000);
    const QDate hoje = kv::clock().now().date();
    const auto pendentes = conexao_.rows(
        SqlPendentes(),
        {{QStringLiteral("serial"), Serial}, {QStringLiteral("inicio"), hoje.addMonths(-3)}, {QStringLiteral("hoje"), hoje}});
    const auto rejeitados = conexao_.rows(SqlRejeitados(), {{QStringLiteral("serial"), Serial}, {QStringLiteral("msg"), kRejeicaoValorItem}});
    // Sent last first, as the list was read; each one waits for the previous.
    for (auto it = rejeitados.rbegin(); it != rejeitados.rend(); ++it)
        fila_.push_back({it->value(0).toInt(), true});
    for (auto it = pendentes.rbegin(); it != pendentes.rend(); ++it)
        fila_.push_back({it->value(0).toInt(), false});
    proximoReenvio();
}

void TEnvioNFCe::proximoReenvio()
{
    // One coupon at a time, and only while no other send waits for the
    // service: each send that ends comes back here.
    if (noReenvio_)
        return;
    noReenvio_ = true;
    while (!fila_.empty() && !enviando_ && espera_.empty()) {
        const ItemReenvio item = fila_.back();
        fila_.pop_back();
        // The sale being closed sends its own coupon.
        if (Venda && Venda->FCupom == item.cupom)
            continue;
        try {
            if (item.rejeitado)
                corrigirValorItens(item.cupom);
        } catch (const std::exception& e) {
            qWarning("NFC-e: valores dos itens do cupom %d não corrigidos: %s", item.cupom, e.what());
            continue;
        }
        reenviando_ = true;
        iniciar({item.cupom, false, true, [this](const QString&, const QString&) { reenviando_ = false; },
                 item.rejeitado ? kAindaRejeitado : kAindaPendente});
    }
    noReenvio_ = false;
}
