// kv-soak: a station selling on its own, headless, through the program's
// sale path (serial registration and the day's snapshots at start, the
// sale controller for items, tenders and the closing, the NFC-e hand-off),
// for scripts/soak.
//
//   kv-soak prepare STORE-OPTIONS            schema, demo data, soak products, the till
//   kv-soak run --station DIR --sales N --log FILE [--seed S] [--fuel-percent P] [--resend-ms M] STORE-OPTIONS
//   kv-soak audit STORE-OPTIONS LOG...       the store against the stations' logs; 1 on any finding
//
// STORE-OPTIONS: --pg-host H --pg-port P --pg-database D --pg-user U with the
// password in $KV_SOAK_PG_PASSWORD (or --pg-password-file), or --store FILE.
// prepare prints "cupom N", the next coupon number the store will draw.
//
// The log gets one line per event, flushed at once so that a SIGKILL leaves
// it whole up to the kill: "inicio SERIAL", "retomada COO", "concluida COO"
// (a closing found committed at start and finished), "abandonada COO" (a
// sale given up after a restart), "item COO", "pago COO", "fechando COO
// TOTAL", "transacao COO" (inside the closing's transaction), "fechada COO
// TOTAL", "recusada COO", "nfce COO RESULT", "nfce_adiada COO" (the sale's
// hand-off waited for another send), "nfce_recusada COO" (the closing ended
// with no request for its coupon in the store), "livre COO", "morte PHASE",
// "fim". A kill is asked for by signal and taken at the next moment of its
// phase: SIGUSR1 while items are rung, SIGRTMIN between "Receber" (the
// tender taken) and the closing, SIGRTMIN+1 inside the closing's
// transaction, SIGUSR2 right after the commit, before what follows it.
// --resend-ms runs the periodic NFC-e resend of the station that often.
#include "core/ConexoesEstacao.h"
#include "core/OperatorSeam.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "core/udmPrincipal.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"
#include "forecourt/CupomAbastecimento.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/LocalTimeZone.h"
#include "platform/StationPaths.h"
#include "platform/Texto.h"
#include "platform/Timer.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/Venda.h"
#include "sim/stationserver/StandInProcess.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlRecord>
#include <QTextStream>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>

namespace {

constexpr int kProdutos = 20;
constexpr int kPrimeiroProduto = 880001;

// The phase a kill was asked for in (0: none).
enum Fase { kNenhuma = 0, kItens, kReceber, kTransacao, kGravada };
std::atomic<int> g_morrer{kNenhuma};

void aoSinal(int sig)
{
    if (sig == SIGUSR1)
        g_morrer.store(kItens);
    else if (sig == SIGUSR2)
        g_morrer.store(kGravada);
    else if (sig == SIGRTMIN)
        g_morrer.store(kReceber);
    else if (sig == SIGRTMIN + 1)
        g_morrer.store(kTransacao);
}

const char* nomeFase(int f)
{
    switch (f) {
    case kItens: return "itens";
    case kReceber: return "receber";
    case kTransacao: return "transacao";
    case kGravada: return "gravada";
    default: return "fora";
    }
}

class Registro {
public:
    explicit Registro(const QString& arquivo) : f_(arquivo) { f_.open(QIODevice::Append | QIODevice::Text); }
    void operator()(const QString& linha)
    {
        f_.write((linha + u'\n').toUtf8());
        f_.flush();
    }

private:
    QFile f_;
};

// Dies here when a kill was asked for in this phase (the log says where).
void pontoDaFase(Registro& log, int fase)
{
    if (g_morrer.load() != fase)
        return;
    log(S("morte ") + QString::fromLatin1(nomeFase(fase)));
    std::raise(SIGKILL);
    std::_Exit(137);
}

// Questions are answered with the first button and inputs left empty; each
// one goes into the log, since a soak run should ask nothing.
class OperadorSoak : public kv::OperatorResponder {
public:
    explicit OperadorSoak(Registro& r) : r_(r) {}
    int answerMessage(const kv::MessageRecord& m) override
    {
        r_(S("mensagem ") + QString(m.text).replace(u'\n', u' '));
        // An offer to try again (a print that failed) is declined, or the
        // station would ask for ever.
        if (m.text.contains(S("novamente")) && m.buttons.size() > 1)
            return int(m.buttons.size()) - 1;
        return 0;
    }
    std::optional<QString> answerInput(const QString& caption, const QString&, const QString&) override
    {
        r_(S("pergunta ") + caption);
        return std::nullopt;
    }
    int runModal(QDialog*) override { return 0; }

private:
    Registro& r_;
};

int preparar(kv::db::Connection& c)
{
    kv::storedb::applyStoreSchema(c);
    if (c.scalar(S("select count(*) from CONTRIBUINTE")).toInt() == 0)
        kv::storedb::fillDemoStore(c);
    kv::db::Transaction t(c);
    c.execute(S("delete from PRODUTOS where ID >= :a and ID < :b"),
              {{S("a"), kPrimeiroProduto}, {S("b"), kPrimeiroProduto + kProdutos}});
    for (int n = 0; n < kProdutos; ++n)
        c.execute(S("insert into PRODUTOS (ID, EAN, NCM, DESCRICAO, UNIDADE, TIPO, VALOR_VENDA, VALOR_CUSTO, "
                    "ESTOQUE, ICMS_STB, ICMS_ALIQ, ICMS_IAT, ICMS_IPPT, INATIVO) values (:id, :ean, '61091000', "
                    ":d, 'UN', '0', :v, 1, 1000000, 'T', 18, 'A', 'T', 'N')"),
                  {{S("id"), kPrimeiroProduto + n}, {S("ean"), QString::number(kPrimeiroProduto + n)},
                   {S("d"), S("PRODUTO SOAK %1").arg(n + 1)}, {S("v"), 1.25 + 0.75 * n}});
    t.commit();
    QTextStream(stdout) << "cupom "
                        << c.scalar(S("select coalesce(max(SEQ_CUPOM), 0) + 1 from CONTRIBUINTE")).toLongLong()
                        << Qt::endl;
    // The operator's till of the day, shared by the soak's stations.
    const int usuario = c.scalar(S("select ID from USUARIO where NOMEUSUARIO = 'CAIXA'")).toInt();
    const QDate hoje = c.scalar(S("select ") + c.sqlToday()).toDate();
    if (c.scalar(S("select count(*) from CAIXA where ID_USUARIO = :u and DATA = :d"), {{S("u"), usuario}, {S("d"), hoje}})
            .toInt() == 0)
        c.execute(S("insert into CAIXA (ID_USUARIO, DATA) values (:u, :d)"), {{S("u"), usuario}, {S("d"), hoje}});
    return 0;
}

struct Estacao {
    Registro& log;
    QString arquivoLog;
    QString pasta;
    kv::db::ConnectionSettings loja;
    int vendas = 0;
    int combustivelPorCento = 0;
    int reenvioMs = 0; // the periodic NFC-e resend's interval; 0 off
    quint32 semente = 0;
};

int vender(Estacao& e)
{
    kv::setStationFolder(e.pasta);
    Tdm d(nullptr);
    d.Conexoes().Conexao.open(e.loja);
    d.Valores().vCaminho = e.pasta;
    d.Tabelas().CONTRIBUINTE.open(d.Conexoes().Conexao, S("select * from CONTRIBUINTE"));
    const int empresa = d.Tabelas().CONTRIBUINTE.value(0, S("ID")).toInt();
    const int usuario = d.Conexoes().Conexao.scalar(S("select ID from USUARIO where NOMEUSUARIO = 'CAIXA'")).toInt();
    d.Servicos().AtualizaDataHora();
    d.Valores().vDataECF = d.Servicos().DataHoje();

    TImpressoraVenda imp;
    imp.ConfigurarImpressora(e.pasta, 0, {});
    // The start-up's own steps: the serial (refused when another station
    // holds it) and the day's snapshots.
    try {
        imp.IdentificarEstacao(d.Pecas());
    } catch (const std::exception& x) {
        e.log(S("recusado ") + QString::fromUtf8(x.what()));
        QTextStream(stderr) << "kv-soak: " << x.what() << Qt::endl;
        return 3;
    }
    d.Servicos().SalvarEstoque();
    d.Posto().SalvarEstoqueCombustivel();
    if (d.Servicos().GetCaixaAbertoDia(usuario) < 1) {
        QTextStream(stderr) << "kv-soak: no till open for CAIXA (run kv-soak prepare)" << Qt::endl;
        return 2;
    }
    e.log(S("inicio ") + d.Valores().FSerie);

    OperadorSoak op(e.log);
    kv::setOperatorResponder(&op);
    TParametrosVenda par;
    par.PERGUNTAIMP = true;
    TVenda venda(e.pasta);
    venda.CriarDataSetsVenda();
    TComprovantesVenda comp(venda, d.Pecas());
    TImpressaoDireta impressao(imp, comp);
    TEnvioNFCe envio(d.Conexoes().Conexao, par, imp);
    envio.Serial = d.Valores().FSerie;
    envio.Venda = &venda;
    envio.tmpCadastro.Abrir();
    TEstacaoVenda est = EstacaoVenda(d.Pecas());
    est.loja = &d.Conexoes().Conexao;
    est.CreateID = [&d](const QString& t) { return d.Servicos().CreateID(t); };
    est.CaixaAberto = [&d](int u) { return d.Servicos().GetCaixaAbertoDia(u); };
    est.Serial = [&d] { return d.Valores().FSerie; };
    est.Empresa = [empresa] { return empresa; };
    est.DataECF = [&d] { return d.Valores().vDataECF; };
    est.Usuario = [usuario] { return usuario; };
    est.NomeUsuario = [] { return S("CAIXA"); };
    est.NaoFiscal = [] { return false; };
    TControladorVenda c(venda, par, std::move(est), impressao, op);
    // The sale's own hand-off: it waits for a send under way (the resend's)
    // and goes first; the log says when it had to.
    c.EnviarNFCe = [&envio, &e](int coo, bool imprimir, const QString&, TControladorVenda::FimNFCe fim) {
        envio.EnviarNFCeVenda(coo, imprimir, fim, [&e, coo, fim] {
            e.log(S("nfce_adiada %1").arg(coo));
            fim.NaoEnviada();
        });
        return true;
    };
    QObject::connect(&c, &TControladorVenda::nfceRespondida, [&e](int coo, const QString& r) {
        e.log(S("nfce %1 %2").arg(coo).arg(r.isEmpty() ? S("ok") : QString(r).replace(u' ', u'_')));
    });
    QObject::connect(&c, &TControladorVenda::falha, [&e](const QString& t) { e.log(S("falha ") + t); });
    // Inside the closing's transaction, after the tenders' rows.
    const auto naTransacao = [&] {
        c.NoFechamento(S("soak"), [&e](kv::db::Connection&, int coo, const QString&) {
            e.log(S("transacao %1").arg(coo));
            pontoDaFase(e.log, kTransacao);
        });
    };
    // The periodic resend, on the station's own timer.
    kv::Timer reenvio;
    if (e.reenvioMs > 0) {
        QObject::connect(&reenvio, &kv::Timer::timeout, [&envio, &e] {
            try {
                envio.TimerNotificacaoTimer();
            } catch (const std::exception& x) {
                e.log(S("falha reenvio ") + QString::fromUtf8(x.what()));
            }
        });
        reenvio.start(e.reenvioMs);
    }
    // The closing ended: its coupon must have reached the emission service.
    const auto conferirPedido = [&](int coo) {
        const auto r = d.Conexoes().Conexao.rows(
            S("select FLAG_ENVIAR, FLAG_RETORNO from CF_CUPOM where COO = :c and SERIAL = :s"),
            {{S("c"), coo}, {S("s"), d.Valores().FSerie}});
        const bool pedida = !r.empty()
                            && (r.front().value(0).toString().trimmed() == QLatin1String("S")
                                || !r.front().value(1).toString().trimmed().isEmpty());
        if (!pedida)
            e.log(S("nfce_recusada %1").arg(coo));
        e.log(S("livre %1").arg(coo));
    };
    const auto esperar = [&c, &e] {
        while (c.Ocupado()) {
            pontoDaFase(e.log, kGravada); // recorded, the hand-off and the rest not done yet
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
    };
    const auto fecharEmDinheiro = [&](int coo) {
        const double saldo = c.Saldo();
        if (saldo > 0.004)
            c.AdicionarPagamento(1, saldo);
        e.log(S("pago %1").arg(coo));
        pontoDaFase(e.log, kReceber);
        e.log(S("fechando %1 %2").arg(coo).arg(venda.FSubTotal, 0, 'f', 2));
        naTransacao();
        if (!c.Fechar()) {
            e.log(S("recusada %1").arg(coo));
            return false;
        }
        e.log(S("fechada %1 %2").arg(coo).arg(venda.FSubTotal, 0, 'f', 2));
        esperar();
        conferirPedido(coo);
        return true;
    };

    // A sale the last run left in the mirror, settled as the station's start
    // settles it: a closing the store committed is finished; otherwise the
    // sale is closed again or given up.
    if (venda.RecarregarEspelho() && venda.FCupom > 0) {
        int coo = venda.FCupom;
        e.log(S("retomada %1").arg(coo));
        bool fechou = false;
        try {
            if (c.RetomarFechamento() == TControladorVenda::Retomada::Concluida) {
                coo = venda.FCupom;
                e.log(S("concluida %1").arg(coo));
                esperar();
                conferirPedido(coo);
                fechou = true;
            } else {
                fechou = fecharEmDinheiro(coo);
            }
        } catch (const std::exception& x) {
            e.log(S("falha ") + QString::fromUtf8(x.what()));
        }
        if (!fechou) {
            c.Desistir();
            esperar();
            e.log(S("abandonada %1").arg(coo));
        }
    }

    QRandomGenerator sorte(e.semente);
    TCupomAbastecimento cupons(d.Conexoes().Conexao, d.Pecas().Terminal());
    const int caixa = d.Servicos().GetCaixaAbertoDia(usuario);
    const int feitas = [&] {
        QFile f(e.arquivoLog);
        int n = 0;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& l : f.readAll().split('\n'))
                n += l.startsWith("fechada ") ? 1 : 0;
        return n;
    }();
    for (int n = feitas; n < e.vendas; ++n) {
        const int itens = 1 + int(sorte.bounded(6));
        for (int i = 0; i < itens; ++i) {
            const QString ean = QString::number(kPrimeiroProduto + int(sorte.bounded(kProdutos)));
            const auto r = c.AdicionarItem(ean, 1 + int(sorte.bounded(3)));
            if (r != TEntradaItem::Resultado::Adicionado)
                e.log(S("item_recusado ") + ean);
            else
                e.log(S("item %1").arg(venda.FCupom));
            pontoDaFase(e.log, kItens);
        }
        if (int(sorte.bounded(100)) < e.combustivelPorCento) {
            // A pending fueling claimed for this station's sale, as the forecourt does.
            const auto livres = d.Conexoes().Conexao.rows(d.Conexoes().Conexao.top(
                S("select ID from BICOSABAST where (CUPOM is null or CUPOM = '') and coalesce(CUPOM_SN, 0) = 0 "
                  "order by ID"),
                5));
            for (const QSqlRecord& l : livres) {
                const int id = l.value(0).toInt();
                if (!cupons.Marcar(id))
                    continue;
                const auto rows
                    = d.Conexoes().Conexao.rows(S("select * from BICOSABAST where ID = :id"), {{S("id"), id}});
                const TAbastecimento a = TAbastecimento::De(rows.front());
                TCupomAbastecimento::TDadosItem dados;
                dados.idCaixa = caixa;
                kv::DataSet& ds = *venda.cdsItem;
                TCupomAbastecimento::PreencherItem(ds, a, cupons.ProdutoDoBico(a.nrbico), cupons.Bico(a.nrbico), dados);
                ds.post();
                cupons.MarcarVendido(a.id, caixa);
                e.log(S("abastecimento %1 %2").arg(venda.FCupom).arg(a.id));
                break;
            }
        }
        if (venda.FCupom <= 0)
            continue;
        fecharEmDinheiro(venda.FCupom);
    }
    e.log(S("fim"));
    // Coupons still waiting for a late answer get it before the station stops.
    kv::setOperatorResponder(nullptr);
    return 0;
}

// ---- the audit -------------------------------------------------------------

struct Achado {
    const char* nome;
    QStringList casos;
};

int auditar(kv::db::Connection& c, const QStringList& logs)
{
    QTextStream out(stdout);
    std::vector<Achado> achados;
    const auto achado = [&](const char* nome, const QString& sql, const kv::db::Params& p = {}) {
        Achado a{nome, {}};
        for (const QSqlRecord& r : c.rows(sql, p)) {
            QStringList v;
            for (int i = 0; i < r.count(); ++i)
                v << r.value(i).toString();
            a.casos << v.join(u'/');
        }
        achados.push_back(a);
    };
    // A recorded sale: its coupon row, not cancelled, with live items.
    const QString gravada = S("coalesce(C.CANCELADO, 'N') <> 'S' and exists (select 1 from CF_CUPOM_ITEM I where "
                              "I.COO = C.COO and I.SERIAL = C.SERIAL and coalesce(I.CANCELADO, 'N') <> 'S')");

    // Sales the stations saw recorded, and paid sales a kill in the closing
    // made them give up, against the store. Where each kill landed: the
    // phase the station logged before dying, or, for a plain SIGKILL, the
    // last thing it logged (a kill after "transacao" whose restart found the
    // closing committed landed after the commit).
    Achado perdidas{"perdidas", {}};
    Achado recusadas{"nfce_recusadas", {}};
    Achado abandonadasAbertas{"abandonadas_sem_cancelar", {}};
    int fechadas = 0, adiadas = 0, abandonadasTotal = 0;
    std::map<QString, int> mortes;
    const QString gravadaNaLoja
        = S("select count(*) from CF_CUPOM C where C.COO = :coo and C.SERIAL = :s and ") + gravada;
    for (const QString& arquivo : logs) {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly)) {
            perdidas.casos << S("log ilegível ") + arquivo;
            continue;
        }
        QString serial;
        QSet<int> fechando, fechadasAqui, abandonadas;
        QString fase; // of the life running now
        int vidas = 0;
        // A plain kill after "transacao": the restart tells whether the
        // store had committed (the closing is "concluida") or not.
        bool duvida = false;
        const auto resolver = [&](bool gravou) {
            if (duvida)
                ++mortes[gravou ? S("gravada") : S("transacao")];
            duvida = false;
        };
        for (const QByteArray& b : f.readAll().split('\n')) {
            const QStringList w = QString::fromUtf8(b).split(u' ');
            const QString ev = w.value(0);
            const int coo = w.value(1).toInt();
            if (ev.isEmpty() || ev == QLatin1String("retomada") || ev == QLatin1String("mensagem")
                || ev == QLatin1String("pergunta") || ev == QLatin1String("falha"))
                continue;
            if (ev == QLatin1String("inicio")) {
                resolver(false);
                if (vidas++ > 0) {
                    if (fase == QLatin1String("transacao?"))
                        duvida = true;
                    else
                        ++mortes[fase.isEmpty() ? S("fora") : fase];
                }
                serial = w.value(1);
                fase.clear();
                continue;
            }
            resolver(ev == QLatin1String("concluida"));
            if (ev == QLatin1String("morte")) {
                fase = w.value(1);
            } else if (ev == QLatin1String("item") || ev == QLatin1String("abastecimento")) {
                fase = S("itens");
            } else if (ev == QLatin1String("pago") || ev == QLatin1String("fechando")) {
                fechando.insert(coo);
                fase = S("receber");
            } else if (ev == QLatin1String("transacao")) {
                fase = S("transacao?");
            } else if (ev == QLatin1String("fechada") || ev == QLatin1String("concluida")) {
                fechadasAqui.insert(coo);
                fase = S("gravada");
            } else if (ev == QLatin1String("livre") || ev == QLatin1String("recusada") || ev == QLatin1String("fim")) {
                fase.clear();
            } else if (ev == QLatin1String("abandonada")) {
                abandonadas.insert(coo);
                fase.clear();
            } else if (ev == QLatin1String("nfce_adiada")) {
                ++adiadas;
            } else if (ev == QLatin1String("nfce_recusada")) {
                recusadas.casos << QString::number(coo) + u'/' + serial;
            }
        }
        resolver(false);
        fechadas += int(fechadasAqui.size());
        abandonadasTotal += int(abandonadas.size());
        QSet<int> devidas = fechadasAqui;
        for (int coo : abandonadas)
            if (fechando.contains(coo))
                devidas.insert(coo);
        for (int coo : devidas) {
            const bool existe = c.scalar(gravadaNaLoja, {{S("coo"), coo}, {S("s"), serial}}).toInt() > 0;
            if (!existe)
                perdidas.casos << QString::number(coo) + u'/' + serial;
        }
        // A sale given up ends as a cancelled one, not as an open coupon of nothing.
        for (int coo : abandonadas) {
            const bool gravadaAqui = c.scalar(gravadaNaLoja, {{S("coo"), coo}, {S("s"), serial}}).toInt() > 0;
            const QVariant cancelado = c.scalar(S("select CANCELADO from CF_CUPOM where COO = :coo and SERIAL = :s"),
                                                {{S("coo"), coo}, {S("s"), serial}});
            if (!gravadaAqui && cancelado.isValid() && cancelado.toString().trimmed() != QLatin1String("S"))
                abandonadasAbertas.casos << QString::number(coo) + u'/' + serial;
        }
    }
    achados.push_back(perdidas);
    achados.push_back(recusadas);
    achados.push_back(abandonadasAbertas);
    achado("cupons_duplicados", S("select COO, count(*) from CF_CUPOM group by COO having count(*) > 1"));
    achado("nfce_duplicadas", S("select SERIENFCE, NUMERONFCE, count(*) from CF_CUPOM where coalesce(NUMERONFCE, 0) > 0 "
                                "group by SERIENFCE, NUMERONFCE having count(*) > 1"));
    achado("nfce_pedida_duas_vezes",
           S("select COO, SERIAL, count(*) from EMISSOR_HISTORICO where OPERACAO = 'ENVIO' and RESPOSTA = 'P' "
             "group by COO, SERIAL having count(*) > 1"));
    achado("nfce_nunca_pedida",
           S("select C.COO, C.SERIAL from CF_CUPOM C where ") + gravada +
               S(" and coalesce(C.FLAG_ENVIAR, '') <> 'S' and not exists (select 1 from EMISSOR_HISTORICO H where "
                 "H.COO = C.COO and H.SERIAL = C.SERIAL)"));
    achado("abastecimentos_vendidos_duas_vezes",
           S("select I.SEQ_ABAST, count(*) from CF_CUPOM_ITEM I join CF_CUPOM C on C.COO = I.COO and C.SERIAL = I.SERIAL "
             "where coalesce(I.SEQ_ABAST, '') <> '' and coalesce(I.CANCELADO, 'N') <> 'S' and coalesce(C.CANCELADO, 'N') <> 'S' "
             "group by I.SEQ_ABAST having count(*) > 1"));
    achado("totais_divergentes",
           S("select C.COO, C.SERIAL, C.VALOR_LIQUIDO, "
             "(select sum(I.VALOR_LIQ) from CF_CUPOM_ITEM I where I.COO = C.COO and I.SERIAL = C.SERIAL and "
             "coalesce(I.CANCELADO, 'N') <> 'S') as ITENS, "
             "(select sum(F.VALOR) from CF_CUPOM_FPG F where F.COO = C.COO and F.SERIAL = C.SERIAL and "
             "coalesce(F.CANCELADO, 'N') <> 'S') as PAGOS from CF_CUPOM C where ") + gravada +
               S(" and (abs(coalesce(C.VALOR_LIQUIDO, 0) - coalesce((select sum(I.VALOR_LIQ) from CF_CUPOM_ITEM I where "
                 "I.COO = C.COO and I.SERIAL = C.SERIAL and coalesce(I.CANCELADO, 'N') <> 'S'), 0)) > 0.015 or "
                 "abs(coalesce(C.VALOR_LIQUIDO, 0) - coalesce((select sum(F.VALOR) from CF_CUPOM_FPG F where F.COO = C.COO "
                 "and F.SERIAL = C.SERIAL and coalesce(F.CANCELADO, 'N') <> 'S'), 0)) > 0.015)"));

    const int gravadas = c.scalar(S("select count(*) from CF_CUPOM C where ") + gravada).toInt();
    const int semNfce = c.scalar(S("select count(*) from CF_CUPOM C where ") + gravada +
                                 S(" and coalesce(C.PROTOCOLONFCE, '') = ''"))
                            .toInt();
    out << "soak: " << fechadas << " sales closed by the stations, " << gravadas << " recorded in the store ("
        << semNfce << " without an authorised NFC-e), " << abandonadasTotal << " given up after a restart" << Qt::endl;
    int nMortes = 0;
    for (const auto& [fase, n] : mortes)
        nMortes += n;
    out << "soak: " << nMortes << " kills: " << mortes[S("itens")] << " while items were rung, " << mortes[S("receber")]
        << " between Receber and the closing, " << mortes[S("transacao")] << " inside the closing's transaction, "
        << mortes[S("gravada")] << " after the commit, " << mortes[S("fora")] << " outside a sale" << Qt::endl;
    out << "soak: NFC-e hand-offs refused " << recusadas.casos.size() << ", delayed behind another send " << adiadas
        << Qt::endl;
    out << "soak: kills_in_transaction " << mortes[S("transacao")] << Qt::endl;
    int total = 0;
    for (const Achado& a : achados) {
        out << "soak: " << a.nome << " " << a.casos.size();
        if (!a.casos.isEmpty())
            out << " (" << a.casos.mid(0, 10).join(S(", ")) << (a.casos.size() > 10 ? S(", ...") : QString()) << ")";
        out << Qt::endl;
        total += int(a.casos.size());
    }
    return total == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else: a kill asked for early must not end the process another way.
    for (int sig : {SIGUSR1, SIGUSR2, SIGRTMIN, SIGRTMIN + 1})
        std::signal(sig, aoSinal);
    kv::pinLocalTimeZone();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addPositionalArgument(S("command"), S("prepare or run"));
    kvsim::opcoesLoja(p, "KV_SOAK_PG_PASSWORD");
    p.addOption({S("station"), S("station folder (kv-station init)"), S("dir")});
    p.addOption({S("sales"), S("sales to make in all (restarts go on counting)"), S("n"), S("100")});
    p.addOption({S("log"), S("event log (appended)"), S("file")});
    p.addOption({S("seed"), S("random seed"), S("n"), S("1")});
    p.addOption({S("fuel-percent"), S("share of sales with a fueling among the items"), S("n"), S("0")});
    p.addOption({S("resend-ms"), S("interval of the periodic NFC-e resend (0: off)"), S("ms"), S("0")});
    p.process(app);
    QTextStream err(stderr);
    kv::db::ConnectionSettings loja;
    QString erro;
    if (!kvsim::lerLoja(p, "KV_SOAK_PG_PASSWORD", loja, erro)) {
        err << "kv-soak: " << erro << Qt::endl;
        return 2;
    }
    const QStringList pos = p.positionalArguments();
    try {
        if (pos.value(0) == QLatin1String("prepare")) {
            if (loja.engine == kv::db::Engine::PostgreSQL) {
                kv::db::ConnectionSettings servidor = loja;
                servidor.database = S("postgres");
                kv::db::Connection s0;
                s0.open(servidor);
                if (!s0.scalar(S("select 1 from pg_database where datname = :n"), {{S("n"), loja.database}}).isValid())
                    s0.exec(S("create database \"%1\"").arg(QString(loja.database).remove(u'"')));
            }
            kv::db::Connection c;
            c.open(loja);
            return preparar(c);
        }
        if (pos.value(0) == QLatin1String("audit")) {
            kv::db::Connection c;
            c.open(loja);
            return auditar(c, pos.mid(1));
        }
        if (pos.value(0) != QLatin1String("run") || !p.isSet(S("station"))) {
            err << "kv-soak: give prepare, audit LOG..., or run --station DIR" << Qt::endl;
            return 2;
        }
        const QString pasta = QDir(p.value(S("station"))).absolutePath();
        const QString arquivoLog = p.isSet(S("log")) ? p.value(S("log")) : QDir(pasta).filePath(S("soak.log"));
        Registro log(arquivoLog);
        Estacao e{log, arquivoLog, pasta, loja};
        e.vendas = p.value(S("sales")).toInt();
        e.combustivelPorCento = p.value(S("fuel-percent")).toInt();
        e.reenvioMs = p.value(S("resend-ms")).toInt();
        // A restart draws other sales than the life before it.
        e.semente = p.value(S("seed")).toUInt() * 7919u + quint32(QCoreApplication::applicationPid());
        return vender(e);
    } catch (const std::exception& x) {
        err << "kv-soak: " << x.what() << Qt::endl;
        return 1;
    }
}
