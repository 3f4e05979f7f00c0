/*
 * Fills and prints the totalizer readings of one till's nozzles, working on the rows that
 * TLeiturasPosto loads and saves. LerInicial sets the initial readings. ConferirEncerrantes then
 * sets the final ones through lerFinal, saves them, has inserirDiferencas record fuelings for gaps
 * between neighbouring ones, and asks for the report again. TextoImpressao reads the saved rows
 * afresh, so the slip shows what is stored and not what a capture still holds in memory. IdCaixa,
 * IdUsuario, DataECF and Pasta are plain fields that the caller must set before the methods that
 * use them.
 */
#include "backoffice/EncerrantesCaixa.h"

#include "core/uFuncoes.h"
#include "forecourt/ProtocoloAutomacao.h"
#include "platform/AtomicFile.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "printing/KvPosPrinter.h"
#include "sale/ParametrosVenda.h"

#include <QDir>
#include <QScopeGuard>
#include <cmath>

namespace {

// Fixes the fill character to a blank, so the slip's columns differ only in the width they pass.
QString dirEnc(const QString& t, int n)
{
    return TExec::AjustaEsquerda(t, n, u' ');
}

// One recorded fueling cut down to what the gap search needs: its ID and the totalizer before and
// after it.
struct TAbastecimentoBico {
    qint64 id = 0;
    double anterior = 0;
    double encerrante = 0;
};

} // namespace

// The connection and the parameters are kept by reference, so both must outlive this object. The
// reading helper works on the same connection, while the services are moved in and owned here.
TEncerrantesCaixa::TEncerrantesCaixa(kv::db::Connection& c, int empresa, const TParametrosVenda& p,
                                     TServicosEncerrantes s)
    : c_(c)
    , empresa_(empresa)
    , p_(p)
    , s_(std::move(s))
    , leituras_(c, empresa)
{
}

// Looks up each nozzle's initial reading and saves all rows in one call. A till without nozzle
// rows gets a notice and nothing is written.
void TEncerrantesCaixa::LerInicial()
{
    std::vector<TLinhaBico> linhas = leituras_.LinhasBicos(IdCaixa);
    if (linhas.empty()) {
        s_.Avisar(S("O caixa Nº %1 não tem bicos para ler o encerrante inicial.").arg(IdCaixa), false);
        return;
    }
    QStringList semLeitura;
    for (TLinhaBico& b : linhas) {
        const TEncerranteInicial ei = leituras_.EncerranteInicial(DataECF, IdCaixa, b.NRBICO, b.NRTANQUE, b.NRBOMBA,
                                                                  p_.EncerranteUsuario ? 0 : IdUsuario);
        // The value is taken even when no source was found, so the nozzle's row is still saved
        // with the others and its number goes into the notice.
        b.EI = ei.valor;
        if (ei.origem == TEncerranteInicial::Origem::Nenhuma)
            semLeitura << b.NRBICO.trimmed();
    }
    // Saved before the notice, so the readings that were found are already stored when the
    // operator reads which ones are missing.
    leituras_.GravarEncerrantes(linhas);
    if (!semLeitura.isEmpty())
        s_.Avisar(S("Sem encerrante inicial para o(s) bico(s) %1: não há caixa anterior com leitura final nem "
                          "encerrante no cadastro do bico. O encerrante inicial ficou 0; cadastre o encerrante do "
                          "bico e leia de novo antes de fechar o turno.")
                            .arg(semLeitura.join(S(", "))), false);
}

double TEncerrantesCaixa::LitrosAjustados(double dif, double preco)
{
    const double total = preco * dif;
    double l = dif;
    // The cap of 201 rounds ends the loop even if floating-point steps stop closing the
    // difference. A price of zero never enters it, so nothing is divided by zero.
    for (int volta = 0; volta < 201 && total > kv::roundBr(l, 3) * preco; ++volta)
        l += (total - kv::roundBr(l, 3) * preco) / preco;
    return l;
}

// Sets the final reading of one row in memory only; the caller saves it. A false return means the
// operator has already been told why, and EF was not changed.
bool TEncerrantesCaixa::lerFinal(TLinhaBico& b, const TBicoCadastro& bico, bool sugerir, bool& semResposta)
{
    semResposta = false;
    b.MIL = bico.MIL;
    // MIL counts whole millions to add to the pump's reply: with MIL 2, a reply of 345678.9
    // becomes 2345678.9.
    const double mil = double(bico.MIL) * 1000000.0;
    // Suggesting never touches the channel. Without a fueling in the till the final reading equals
    // the initial one, which makes the turnover zero.
    if (sugerir) {
        b.EF = leituras_.MaiorEncerrante(b.ID_CAIXA, b.NRBICO);
        if (b.EF <= 0)
            b.EF = b.EI;
        return true;
    }
    // The connection is asked for again at each nozzle, so a line lost midway is noticed at the
    // next one. An unset Conectar counts as a failed connection.
    const QString erro = s_.Conectar ? s_.Conectar() : S("sem canal");
    if (!erro.isEmpty()) {
        s_.Avisar(S("Erro ao conectar com automação: ") + erro, true);
        return false;
    }
    QString resposta;
    try {
        resposta = s_.Pedir(ProtocoloAutomacao::LinhaEncerrante(bico.NRBICO_CONCENTRADOR)).trimmed();
    } catch (const std::exception&) {
        // Silence beyond the channel's limit, or a dropped line: no reading.
        resposta.clear();
        // Only an exception sets this flag. An empty reply takes the same fallbacks below but does
        // not put the nozzle in the caller's notice.
        semResposta = true;
    }
    // A reply that is no reading stops the capture, naming the nozzle.
    const auto interromper = [&](const QString& motivo) {
        // The reply is cut to 40 characters so that a long one cannot swamp the message.
        s_.Avisar(S("A automação respondeu \"%1\" ao encerrante do bico %2, %3. A leitura dos encerrantes foi "
                          "interrompida: os bicos anteriores ficam com as leituras lidas, este e os seguintes ficam "
                          "como estavam.")
                            .arg(resposta.left(40), b.NRBICO, motivo), true);
        return false;
    };
    double ef = 0;
    if (!resposta.isEmpty()) {
        bool ok = false;
        // A text can parse and still be infinite or not a number, hence the second test. Such a
        // value would slip through the comparisons that follow.
        const double v = kv::strToFloatBr(resposta, &ok);
        if (!ok || !std::isfinite(v))
            return interromper(S("que não é um número"));
        // Beyond what the till's readings can hold: refused before anything is written.
        if (v > 0 && v + mil >= TLeiturasPosto::kLimiteLeitura)
            return interromper(S("acima do que um encerrante pode valer"));
        // A zero or negative reply leaves ef at 0 and so falls through to the recorded fuelings,
        // just as an empty one does.
        if (v > 0)
            ef = v + mil;
    }
    // The fallbacks run from the narrowest source to the widest, and each is tried only while ef
    // is still not positive.
    if (ef <= 0)
        ef = leituras_.MaiorEncerrante(b.ID_CAIXA, b.NRBICO);
    if (ef <= 0) {
        // No reading and no fueling in this till: the nozzle's last
        // totalizer in any till, unless it lies below the initial reading
        // (a replaced totalizer), which would make up a negative turnover.
        const double geral = leituras_.MaiorEncerrante(0, b.NRBICO);
        if (geral > 0 && geral >= b.EI)
            ef = geral;
    }
    if (ef <= 0)
        ef = b.EI + mil;
    b.EF = ef;
    return true;
}

// Captures or suggests the final readings of the whole till. Rows are collected first and saved in
// one call, and only then come the notice, the gap fuelings and the report, because the last two
// depend on stored rows.
void TEncerrantesCaixa::ConferirEncerrantes(const QString& modo)
{
    const bool sugerir = modo == QLatin1String("S");
    if (s_.Espera)
        s_.Espera(true);
    // Runs on every way out, including the early return and an exception, so the wait box cannot
    // stay open. On a normal run the fuelings are bound after the report was built.
    const auto fim = qScopeGuard([this] {
        if (s_.Espera)
            s_.Espera(false);
        if (!p_.AbastecPendente && s_.VincularAbastecimentos)
            s_.VincularAbastecimentos();
    });

    const std::vector<TBicoCadastro> cadastro = leituras_.Bicos();
    std::vector<TLinhaBico> lidas;
    QStringList semResposta;
    bool completa = true;
    for (TLinhaBico& b : leituras_.LinhasBicos(IdCaixa)) {
        // The register is loaded once before the loop and searched here for each nozzle.
        const auto bico = TLeiturasPosto::Bico(cadastro, b.NRBICO);
        if (!bico)
            continue; // a nozzle gone from the register keeps its readings
        bool silencio = false;
        if (!lerFinal(b, *bico, sugerir, silencio)) {
            completa = false;
            // Leaves only the loop: the nozzles read so far are still saved below.
            break;
        }
        if (silencio)
            semResposta << b.NRBICO.trimmed();
        lidas.push_back(b);
    }
    // The readings of one capture are written together: a store that
    // refuses one leaves none of them half-written.
    leituras_.GravarEncerrantes(lidas);
    if (!semResposta.isEmpty())
        s_.Avisar(S("A automação não respondeu o encerrante do(s) bico(s) %1: o encerrante final foi tirado "
                          "dos abastecimentos registrados. Confira-o antes de fechar o turno.")
                            .arg(semResposta.join(S(", "))), false);
    // With some nozzles unread, neither gap fuelings nor the report are produced from a
    // half-captured till.
    if (!completa)
        return;
    if (!p_.NaoAbast)
        inserirDiferencas();
    if (s_.GerarRelatorio)
        s_.GerarRelatorio();
}

// Compares each fueling with the one before it on the same nozzle and inserts one for the litres
// between them. If one ends at 1000 and the next starts at 1010, a row from 1000 to 1010 is added.
// On a second run that row sits between the two, both joins match, and nothing is inserted again.
void TEncerrantesCaixa::inserirDiferencas()
{
    QStringList dif;
    for (const TLinhaBico& b : leituras_.LinhasBicos(IdCaixa)) {
        std::vector<TAbastecimentoBico> abast;
        // The order matters because only neighbours are compared. The ID settles ties between
        // equal starting totalizers.
        c_.forEach(S("select ID, ENCERRANTE_ANTERIOR, ENCERRANTE from BICOSABAST where ID_CAIXA = :c and NRBICO = :b "
                     "order by ENCERRANTE_ANTERIOR, ID"),
                   {{S("c"), b.ID_CAIXA}, {S("b"), b.NRBICO}}, [&](const kv::db::Cursor& r) {
                       abast.push_back({r.value(0).toLongLong(), r.value(1).toDouble(), r.value(2).toDouble()});
                   });
        for (size_t i = 1; i < abast.size(); ++i) {
            const TAbastecimentoBico& a = abast[i - 1];
            const TAbastecimentoBico& p = abast[i];
            const double e = a.encerrante, s = p.anterior;
            // Comparing the formatted texts ignores differences too small to show, which raw
            // floating-point values would report as gaps.
            if (kv::formatMoney(e) == kv::formatMoney(s))
                continue;
            const double litros = s - e;
            const double total = b.PRECO * litros;
            // Drops gaps worth 0.90 or less. Overlaps go too, since a start below the previous end
            // gives negative litres and a negative total.
            if (total <= 0.90)
                continue;
            dif << S("IDANT: ") + QString::number(a.id) + S(";ID: ") + QString::number(p.id) + S(" EF: ")
                       + kv::formatMoney(e) + S("; EI: ") + kv::formatMoney(s) + S("; DIF: ") + kv::formatMoney(litros);
            // The fueling goes into the history too, under the same ID, so
            // that the reports and totalizer queries that read it see it.
            kv::db::Transaction t(c_);
            // Mind the crossing of names: the new row starts where the earlier fueling ended, so e
            // goes to the "ea" pair and s to the "e" pair.
            const kv::db::Params valores{{S("b"), b.NRBICO},
                                         {S("t"), total},
                                         {S("l"), litros},
                                         {S("la"), LitrosAjustados(litros, b.PRECO)},
                                         {S("p"), b.PRECO},
                                         {S("d"), QDateTime(b.DATA, QTime(0, 0))},
                                         {S("h"), kv::clock().now()},
                                         {S("c"), b.ID_CAIXA},
                                         {S("ea"), e},
                                         {S("ea2"), e},
                                         {S("e"), s},
                                         {S("e2"), s}};
            const QString colunas = S("NRBICO, TOTAL_PAGAR, TOTAL_LIQUIDO, TOTAL_LITROS, TOTAL_LITROS_AJUSTADO, "
                                      "PRECO_UNITARIO, PRECO_UNITARIO_A, ST_FULL, CARTAO, TEMPO, CANAL, DATA, HORA, "
                                      "ID_CAIXA, REGISTRO, ENCERRANTE, ENCERRANTEL, ENCERRANTE_ANTERIOR, "
                                      "ENCERRANTEL_ANTERIOR, INTEGRIDADE, CHECKSUM, RESULTADO, CUPOM_SN");
            const QString valoresSql = S(":b, :t, :t2, :l, :la, :p, :p2, '', '', null, :canal, :d, :h, :c, 0, :e, :e2, "
                                         ":ea, :ea2, 0, 1, 1, 0");
            kv::db::Params pa = valores;
            // A value that fills two columns is bound under two names, so each placeholder in the
            // statement has its own entry.
            pa.insert(S("t2"), total);
            pa.insert(S("p2"), b.PRECO);
            pa.insert(S("canal"), b.NRBICO.left(2));
            c_.execute(S("insert into BICOSABAST (") + colunas + S(") values (") + valoresSql + u')', pa);
            // Must be read right after the first insert and on the same connection, since the
            // history row reuses this ID.
            const qint64 id = c_.lastIdentity(S("BICOSABAST"), S("ID"));
            pa.insert(S("id"), id);
            c_.execute(S("insert into BICOSABASTHIST (ID, ") + colunas + S(") values (:id, ") + valoresSql + u')', pa);
            // Each gap has its own transaction, so gaps already committed stay if a later one
            // fails.
            t.commit();
        }
    }
    // Replaced whole: a failure leaves the previous list, never half of one.
    QByteArray texto;
    // Without gaps the text is empty and still replaces the file, so an old list does not linger.
    for (const QString& l : dif)
        texto += (l + u'\n').toLatin1();
    const QString arquivo = QDir(Pasta).filePath(S("Dif.txt"));
    QString erro;
    if (!kv::writeFileAtomic(arquivo, texto, &erro))
        s_.Avisar(S("Não foi possível gravar %1: %2\nOs abastecimentos das diferenças foram gravados; "
                          "o arquivo ficou como estava.")
                            .arg(arquivo, erro), true);
}

// Builds the slip's lines without printing them. The issue time is a parameter, so the text
// depends only on it, the header and the stored rows.
QStringList TEncerrantesCaixa::TextoImpressao(const QDateTime& emissao)
{
    const QString tracos(48, u'-');
    QStringList l;
    if (s_.Cabecalho)
        s_.Cabecalho(l);
    l << tracos << S("Emissão: ") + emissao.toString(S("dd/MM/yyyy hh:mm:ss"));
    l << QString() << S("             <n>ENCERRANTE POR BICO</n>") << QString()
      << S("<n>BIC       EI            EF            VENDAS LT</n>") << tracos;
    auto linhas = leituras_.LinhasBicos(IdCaixa);
    // Register texts go to the printer as text.
    for (TLinhaBico& b : linhas) {
        // The slip uses tags such as <n>, so register texts are escaped to keep their own
        // characters from being read as tags. It happens once, ahead of both tables.
        b.NRBICO = TKvPosPrinter::EscaparTexto(b.NRBICO);
        b.NRTANQUE = TKvPosPrinter::EscaparTexto(b.NRTANQUE);
        b.NRBOMBA = TKvPosPrinter::EscaparTexto(b.NRBOMBA);
    }
    for (const TLinhaBico& b : linhas)
        l << b.NRBICO + S("    ") + kv::floatToStrBr(b.EI) + S("      ") + kv::floatToStrBr(b.EF) + S("       ")
                 + dirEnc(kv::formatMoney(b.VENDAS), 9);
    l << QString() << tracos << QString() << S("              <n>VENDAS POR BICO</n>") << QString()
      << S("<n>TAN  BOM  BIC   AFERICAO   VENDAS    F. VENDER</n>") << tracos;
    // The last column is the metered litres not covered by sales: from 1000 to 1500 with 480 sold,
    // it shows 20.
    for (const TLinhaBico& b : linhas)
        l << b.NRTANQUE + S("  ") + b.NRBOMBA + S("  ") + b.NRBICO + S("  ") + dirEnc(kv::formatMoney(b.AFERICAO), 8)
                 + S("  ") + dirEnc(kv::formatMoney(b.VENDAS), 8) + S("  ")
                 + dirEnc(kv::formatMoney((b.EF - b.EI) - b.VENDAS), 9);
    l << QString() << tracos;
    return l;
}

// Does nothing when no printer service was set; otherwise the slip is stamped with the station
// clock's current time.
void TEncerrantesCaixa::Imprimir()
{
    if (s_.Imprimir)
        s_.Imprimir(TextoImpressao(kv::clock().now()));
}
