/*
 * Plays the tax authority for the station, with the database as the only channel between them. At
 * each timer tick, processar picks up the flagged rows of CF_CUPOM and INUTILIZAR_NFCE, and one
 * handler per kind of request writes the answer into the same row. Which answer comes is decided
 * by the settings, through respostaPara or the default mode. A whole pass is one transaction
 * covering answers, note numbers and history, and signals go out only after it commits. start must
 * run first, since it opens the connection; without it processar does nothing.
 */
#include "sim/emissor/Emissor.h"
#include "sim/emissor/CertificadoEmissor.h"
#include "platform/ExclusiveWait.h"

#include "fiscal/dfUtil.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"

#include <QSqlRecord>
#include <cmath>

namespace kvsim {

namespace {

// A null column and one holding only blanks both come out empty, and the isEmpty tests of the
// handlers rely on that.
QString texto(const QSqlRecord& r, const char* campo) { return r.value(QString::fromLatin1(campo)).toString().trimmed(); }
// A null column counts as 0, so code that must tell null from zero has to look at the record
// itself.
double numero(const QSqlRecord& r, const char* campo) { return r.value(QString::fromLatin1(campo)).toDouble(); }
// Rounds to cents, halves away from zero.
double r2(double v) { return std::round(v * 100) / 100; }

const QString kAutorizado = QStringLiteral("Autorizado o uso da NF-e");

} // namespace

const QString Emissor::kRejeicaoValorItem = motivoRejeicao(629);
const char* const Emissor::kTabelaHistorico = "EMISSOR_HISTORICO";

// One answer of the current pass, kept in memory until the handlers are done, then written to the
// history table and signalled. For a number range, coo holds the first number and serial the
// series.
struct Emissor::Historico {
    int coo = 0;
    QString serial, operacao, resposta, chave, mensagem;
};

// Ignores case and surrounding blanks, so " Atrasar " is read as Atrasar. An unknown name returns
// false and leaves r as it was, so the caller's default survives.
bool lerResposta(const QString& texto, RespostaEmissor& r)
{
    static const QHash<QString, RespostaEmissor> nomes = {
        {QStringLiteral("autorizar"), RespostaEmissor::Autorizar},
        {QStringLiteral("rejeitar"), RespostaEmissor::Rejeitar},
        {QStringLiteral("contingencia"), RespostaEmissor::Contingencia},
        {QStringLiteral("atrasar"), RespostaEmissor::Atrasar},
        {QStringLiteral("nunca"), RespostaEmissor::Nunca},
    };
    const auto it = nomes.find(texto.trimmed().toLower());
    if (it == nomes.end())
        return false;
    r = *it;
    return true;
}

// The connection is created closed; start opens it, so building the object touches no database.
Emissor::Emissor(EmissorSettings s, QObject* parent)
    : QObject(parent), s_(std::move(s)), db_(std::make_unique<kv::db::Connection>())
{
    kv::ExclusiveWait::setExternal(timer_); // a server of its own: no wait of the station holds it
    connect(&timer_, &kv::Timer::timeout, this, [this] {
        // A pass that fails (a locked store, a lost server) is rolled back
        // whole and tried again at the next tick.
        try {
            processar();
        } catch (const std::exception& e) {
            qWarning("kv-emissor: %s", e.what());
        }
    });
}

Emissor::~Emissor() { stop(); }

// Can be called again after stop: the open connection is kept and only the timer starts anew.
// Errors here reach the caller, unlike those of a tick.
void Emissor::start()
{
    // The signing certificate is read, or made, before the first request.
    certificadoEmissor(s_.nfce.pastaCertificado);
    if (!db_->isOpen()) {
        db_->open(s_.store);
        db_->exec(QStringLiteral("create table if not exists EMISSOR_HISTORICO (DATAHORA timestamp, COO integer, "
                                 "SERIAL varchar(60), OPERACAO varchar(20), RESPOSTA varchar(1), CHAVE varchar(50), "
                                 "MENSAGEM varchar(5000))"));
    }
    // At least 10 ms between passes, so a zero or negative interval can't keep the thread busy
    // polling.
    timer_.start(std::max(10, s_.intervaloMs));
}

// Only the ticks end. The connection stays open, so processar can still be called directly, one
// pass at a time.
void Emissor::stop() { timer_.stop(); }

// A rule for the coupon wins, then the drawn percentages, then the default mode.
RespostaEmissor Emissor::respostaPara(int coo, const QString& serial) const
{
    if (s_.regras.contains(coo))
        return s_.regras.value(coo);
    if (s_.atrasarPorCento > 0 || s_.nuncaPorCento > 0) {
        // The draw is a hash with a fixed seed and not a random number, so a coupon gets the same
        // result at every tick; otherwise one meant to stay unanswered would be answered sooner or
        // later. With nuncaPorCento 10 and atrasarPorCento 20, values 0 to 9 give Nunca, 10 to 29
        // Atrasar, and 30 to 99 the default.
        const uint sorte = qHash(QString::number(coo) + QLatin1Char('|') + serial, 45u) % 100u;
        if (sorte < uint(s_.nuncaPorCento))
            return RespostaEmissor::Nunca;
        if (sorte < uint(s_.nuncaPorCento + s_.atrasarPorCento))
            return RespostaEmissor::Atrasar;
    }
    return s_.padrao;
}

// Writes the answer columns into the coupon's row, found by COO and SERIAL together. It runs on
// the pass's connection, so the update is undone with the pass if a later request throws.
void Emissor::responder(int coo, const QString& serial, const kv::db::Params& colunas)
{
    kv::db::RowStatement u(QStringLiteral("CF_CUPOM"));
    u.set(colunas).where(QStringLiteral("COO"), coo).where(QStringLiteral("SERIAL"), serial);
    u.update(*db_);
    ++respostas_;
}

// Builds 15 digits: state, a 1, two digits of the year and a ten-digit sequence. For state 35, a
// year ending in 25, seconds ending in 12345 and the first protocol of this object, the sequence
// is 1234500001 and the result 351251234500001. The counter separates protocols drawn within the
// same second.
QString Emissor::novoProtocolo(int cUF)
{
    const QDateTime agora = kv::clock().now();
    const qint64 seq = (agora.toSecsSinceEpoch() % 100000) * 100000 + (++protocolos_ % 100000);
    return kv::NumeroComZeros(cUF, 2) + QLatin1Char('1') + kv::NumeroComZeros(agora.date().year() % 100, 2) +
           kv::NumeroComZeros(seq, 10);
}

// Runs one pass and returns how many requests were answered. Those left waiting by Nunca or
// Atrasar are not counted and come up again next time.
int Emissor::processar()
{
    if (!db_->isOpen())
        return 0;
    std::vector<Historico> h;
    kv::db::Transaction t(*db_);
    // An empty FLAG_RETORNO marks a request still open. Each answer fills it, which takes the row
    // out of this query until the column is emptied again.
    const auto pedidos = db_->rows(QStringLiteral(
        "select * from CF_CUPOM where coalesce(FLAG_RETORNO, '') = '' and (FLAG_ENVIAR = 'S' or FLAG_CONSULTA = 'S') "
        "order by COO, SERIAL"));
    int n = 0;
    for (const QSqlRecord& r : pedidos) {
        const QString chave = texto(r, "COO") + QLatin1Char('|') + texto(r, "SERIAL");
        // The first sighting is kept across passes, because the delay of Atrasar is measured from
        // it. The key must be spelled as tratarEnvio spells it, COO, bar, SERIAL, or the delay
        // would never run out.
        if (!vistoEm_.contains(chave)) {
            vistoEm_.insert(chave, kv::clock().elapsedMs());
            ++vistos_;
        }
        bool feito = false;
        // FLAG_ENVIAR is looked at before FLAG_CONSULTA, and within it a cancellation before a
        // recovery, so a row with several flags gets one answer per pass.
        if (texto(r, "FLAG_ENVIAR") == QLatin1String("S")) {
            if (texto(r, "FLAG_CANCELAR") == QLatin1String("S"))
                feito = tratarCancelamento(r, h);
            else if (texto(r, "FLAG_REC") == QLatin1String("S"))
                feito = tratarRecuperacao(r, h);
            else
                feito = tratarEnvio(r, h);
        } else {
            feito = tratarConsulta(r, h);
        }
        if (feito) {
            // Forgotten once answered, so the same coupon sent again later waits its full delay
            // anew.
            vistoEm_.remove(chave);
            ++n;
        }
    }
    // Ranges come after the coupons, so a note authorised earlier in this very pass already blocks
    // the range that contains its number.
    const auto inut = db_->rows(
        QStringLiteral("select * from INUTILIZAR_NFCE where FLAG_ENVIAR = 'S' and coalesce(FLAG_RETORNO, '') = ''"));
    for (const QSqlRecord& r : inut)
        if (tratarInutilizacao(r, h))
            ++n;

    if (!h.empty()) {
        kv::db::BulkInsert b(*db_, QString::fromLatin1(kTabelaHistorico),
                             {QStringLiteral("DATAHORA"), QStringLiteral("COO"), QStringLiteral("SERIAL"),
                              QStringLiteral("OPERACAO"), QStringLiteral("RESPOSTA"), QStringLiteral("CHAVE"),
                              QStringLiteral("MENSAGEM")});
        const QDateTime agora = kv::clock().now();
        // The message is cut to 5000 characters, the width of the MENSAGEM column.
        for (const Historico& x : h)
            b.add(QVariantList{agora, x.coo, x.serial, x.operacao, x.resposta, x.chave, x.mensagem.left(5000)});
        b.finish();
    }
    t.commit();
    // Signalled only after the commit, so a listener that reads the row finds the answer there,
    // and a pass rolled back announces nothing.
    for (const Historico& x : h)
        emit respondido(x.coo, x.serial, x.operacao, x.resposta);
    return n;
}

// Answers a request to issue a note. Coupons already issued are settled first, then scripted
// refusals, and only then is a new note put together, numbered, checked and stored. Returning
// false leaves the row untouched for a later pass.
bool Emissor::tratarEnvio(const QSqlRecord& r, std::vector<Historico>& h)
{
    const int coo = r.value(QStringLiteral("COO")).toInt();
    const QString serial = texto(r, "SERIAL");
    RespostaEmissor modo = respostaPara(coo, serial);
    if (modo == RespostaEmissor::Nunca)
        return false;
    if (modo == RespostaEmissor::Atrasar) {
        // Counts from the first sighting: seen at 1000 with atrasoMs 5000, the coupon is answered
        // by the first pass at 6000 or later, and then as a normal authorisation.
        const qint64 desde = vistoEm_.value(QString::number(coo) + QLatin1Char('|') + serial, kv::clock().elapsedMs());
        if (kv::clock().elapsedMs() - desde < s_.atrasoMs)
            return false;
        modo = RespostaEmissor::Autorizar;
    }
    // Every answer ends here: it adds the flag, the message and the cleared FLAG_ENVIAR to the
    // columns given, updates the row and notes the history. It returns true so that a branch can
    // answer and leave in one statement.
    const auto fim = [&](const QString& flag, const QString& msg, const QString& chave, kv::db::Params p) {
        p.insert(QStringLiteral("FLAG_RETORNO"), flag);
        p.insert(QStringLiteral("MSG_RETORNO"), msg);
        p.insert(QStringLiteral("FLAG_ENVIAR"), QStringLiteral("N"));
        responder(coo, serial, p);
        h.push_back({coo, serial, QStringLiteral("ENVIO"), flag, chave, msg});
        return true;
    };
    const QDateTime agora = kv::clock().now();
    const int amb = s_.nfce.ambiente;

    // Already issued: an authorised one is answered again; one issued in
    // contingency is now transmitted and authorised under its own key.
    const QString xmlAnterior = texto(r, "XML_RETORNO");
    const QString chaveAnterior = texto(r, "CHAVENFCE");
    // Comes before the scripted answers, so an authorised note is never refused or given a second
    // number and protocol when it is sent again.
    if (!texto(r, "PROTOCOLONFCE").isEmpty() && !xmlAnterior.isEmpty())
        return fim(QStringLiteral("P"), kAutorizado, chaveAnterior, {});
    if (!chaveAnterior.isEmpty() && !xmlAnterior.isEmpty()) {
        if (modo == RespostaEmissor::Contingencia)
            return fim(QStringLiteral("P"), QStringLiteral("Emitida em contingência offline"), chaveAnterior, {});
        if (modo == RespostaEmissor::Rejeitar)
            return fim(QStringLiteral("E"), s_.mensagemRejeicao, chaveAnterior, {});
        // The first two digits of the access key are the state code, so the protocol belongs to
        // the state that the note was issued in.
        const QString prot = novoProtocolo(chaveAnterior.left(2).toInt());
        const QString xml = protocolarNFCe(extrairNFe(xmlAnterior), chaveAnterior, prot, digestAssinatura(xmlAnterior), agora, amb);
        return fim(QStringLiteral("P"), kAutorizado, chaveAnterior,
                   {{QStringLiteral("XML_RETORNO"), xml}, {QStringLiteral("PROTOCOLONFCE"), prot}});
    }
    // Refused before a number is drawn, so scripted rejections leave no gaps in the numbering.
    if (modo == RespostaEmissor::Rejeitar)
        return fim(QStringLiteral("E"), s_.mensagemRejeicao, {}, {});

    const kv::db::Params chaveCupom{{QStringLiteral("coo"), coo}, {QStringLiteral("serial"), serial}};
    CupomNFCe c;
    // The left join keeps an item whose product is no longer registered; its product columns then
    // read as empty. Cancelled items stay out of the note.
    const auto itens = db_->rows(
        QStringLiteral(
            "select I.ID_PRODUTO, I.DESCRICAO, I.QTD, I.VALOR, I.VL_TOTAL_PROD, I.DESCONTO, I.ACRESCIMO, "
            "I.DESCONTO_RAT, "
            "I.ACRESCIMO_RAT, I.UNIDADE, P.NCM, P.EAN, P.DESCRICAO as DESCRICAO_PRODUTO, P.UNIDADE as UNIDADE_PRODUTO "
            "from CF_CUPOM_ITEM I left join PRODUTOS P on P.ID = I.ID_PRODUTO "
            "where I.COO = :coo and I.SERIAL = :serial and coalesce(I.CANCELADO, 'N') <> 'S' order by I.ITEM"),
        chaveCupom);
    for (const QSqlRecord& i : itens) {
        ItemNFCe it;
        it.codigo = texto(i, "ID_PRODUTO");
        it.ean = texto(i, "EAN");
        // The text stored with the sale wins over the product's current one, which only fills a
        // blank; the unit below follows the same rule.
        it.descricao = texto(i, "DESCRICAO").isEmpty() ? texto(i, "DESCRICAO_PRODUTO") : texto(i, "DESCRICAO");
        it.ncm = texto(i, "NCM");
        it.unidade = texto(i, "UNIDADE").isEmpty() ? texto(i, "UNIDADE_PRODUTO") : texto(i, "UNIDADE");
        it.qtd = numero(i, "QTD");
        it.valor = numero(i, "VALOR");
        // Only a null total is worked out: 0.345 at 19.90 is 6.8655 and becomes 6.87. A stored
        // zero is kept as zero.
        it.vProd = i.value(QStringLiteral("VL_TOTAL_PROD")).isNull() ? r2(it.qtd * it.valor) : numero(i, "VL_TOTAL_PROD");
        // The item's own discount and the one in DESCONTO_RAT go out as one amount: 1.00 and 0.25
        // give 1.25. Surcharges are added up likewise.
        it.vDesc = numero(i, "DESCONTO") + numero(i, "DESCONTO_RAT");
        it.vOutro = numero(i, "ACRESCIMO") + numero(i, "ACRESCIMO_RAT");
        c.itens.push_back(it);
    }
    if (c.itens.empty())
        return fim(QStringLiteral("E"), QStringLiteral("Rejeicao: NFC-e sem itens"), {}, {});

    // A coupon without an issuer takes the lowest ID registered.
    const QVariant idEmpresa = r.value(QStringLiteral("ID_CONTRIBUINTE")).isNull()
                                   ? db_->scalar(QStringLiteral("select min(ID) from CONTRIBUINTE"))
                                   : r.value(QStringLiteral("ID_CONTRIBUINTE"));
    const auto empresas = db_->rows(QStringLiteral("select * from CONTRIBUINTE where ID = :id"),
                                    {{QStringLiteral("id"), idEmpresa.toInt()}});
    if (empresas.empty())
        return fim(QStringLiteral("E"), QStringLiteral("Rejeicao: Emitente nao cadastrado"), {}, {});
    const QSqlRecord& e = empresas.front();
    // Filled by position, so the columns must keep the order of the issuer type's fields.
    c.emitente = {texto(e, "CNPJ"), texto(e, "RAZAOSOCIAL"), texto(e, "NOMEFANTASIA"), texto(e, "IE"),
              texto(e, "ENDERECO"), texto(e, "NUMERO"), texto(e, "COMPLEMENTO"), texto(e, "BAIRRO"),
              texto(e, "CIDADE"), texto(e, "UF"), texto(e, "CEP"), texto(e, "FONE1"),
              e.value(QStringLiteral("CODMUN")).toInt(), e.value(QStringLiteral("REGIME")).toInt()};
    // A null or zero series becomes 1.
    c.serie = std::max(1, e.value(QStringLiteral("SERIE_NFCE")).toInt());

    // Ordered by ITEM because the change is added to the last line below; another order would put
    // it on the wrong tender.
    for (const QSqlRecord& p :
         db_->rows(QStringLiteral("select INDICE, VALOR, TIPO_CART from CF_CUPOM_FPG where COO = :coo "
                                  "and SERIAL = :serial and coalesce(CANCELADO, 'N') <> 'S' order by ITEM"),
                   chaveCupom))
        c.pagamentos.push_back({meioPagamento(texto(p, "INDICE").toInt(), p.value(QStringLiteral("TIPO_CART")).toInt()),
                                numero(p, "VALOR")});
    // The station keeps on each payment line what it paid of the sale and the
    // change on the coupon; the note declares what the customer handed over.
    // Only the tender that settled the sale can go past what was due, so the
    // change was given on the last line.
    c.troco = r2(numero(r, "VALOR"));
    // For a sale of 47.30 paid with 50.00, the line holds 47.30 and the change is 2.70, so the
    // declared payment becomes 50.00.
    if (c.troco > 0 && !c.pagamentos.empty())
        c.pagamentos.back().valor = r2(c.pagamentos.back().valor + c.troco);
    c.cpfCnpjDest = texto(r, "CPF_CNPJ");
    c.nomeDest = texto(r, "NOME");
    c.infCpl = texto(r, "INFADICIONALNFCE");
    c.emissao = agora;
    c.contingencia = modo == RespostaEmissor::Contingencia;

    // The number is drawn inside this pass's transaction: the row stays locked
    // until the answer is written, so no two coupons share a number.
    db_->execute(QStringLiteral("update CONTRIBUINTE set SEQ_NFCE = coalesce(SEQ_NFCE, 0) + 1 where ID = :id"),
                 {{QStringLiteral("id"), idEmpresa.toInt()}});
    // Read back after the increment and in the same transaction, so it is the number just drawn. A
    // null sequence counts as 0 and gives 1.
    c.numero = db_->scalar(QStringLiteral("select SEQ_NFCE from CONTRIBUINTE where ID = :id"),
                           {{QStringLiteral("id"), idEmpresa.toInt()}})
                   .toInt();

    NFCeMontada m;
    // Caught here so that one coupon that can't be built is answered with its own error. Left to
    // rise, the exception would roll back the answers of all the others, and would do so again at
    // each tick.
    try {
        m = montarNFCe(c, s_.nfce);
    } catch (const std::exception& ex) {
        return fim(QStringLiteral("E"), QString::fromUtf8(ex.what()), {}, {});
    }
    // The authority's checks on what would be sent; a refused note gives its
    // number back.
    if (const std::optional<Rejeicao> rej = validarNFCe(m.xml)) {
        db_->execute(QStringLiteral("update CONTRIBUINTE set SEQ_NFCE = SEQ_NFCE - 1 where ID = :id"),
                     {{QStringLiteral("id"), idEmpresa.toInt()}});
        fim(QStringLiteral("E"), rej->xMotivo, {}, {});
        // The code goes into the history only, as in "629 - " and the reason; the station's row
        // keeps the bare reason written by fim. This works because fim has just added its entry at
        // the end of h.
        h.back().mensagem = QString::number(rej->cStat) + QStringLiteral(" - ") + rej->xMotivo;
        return true;
    }
    kv::db::Params p{{QStringLiteral("CHAVENFCE"), m.chave},
                     {QStringLiteral("NUMERONFCE"), c.numero},
                     {QStringLiteral("SERIENFCE"), c.serie},
                     {QStringLiteral("DATASAIDA"), agora}};
    if (c.contingencia) {
        // Stored without a protocol, and the protocol column is set to null. Key and XML present
        // with no protocol is how later sends, queries and recoveries recognise a note still to be
        // transmitted.
        p.insert(QStringLiteral("XML_RETORNO"), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + m.xml);
        p.insert(QStringLiteral("PROTOCOLONFCE"), QVariant(QMetaType(QMetaType::QString)));
        return fim(QStringLiteral("P"), QStringLiteral("Emitida em contingência offline"), m.chave, p);
    }
    const QString prot = novoProtocolo(m.chave.left(2).toInt());
    p.insert(QStringLiteral("XML_RETORNO"), protocolarNFCe(m.xml, m.chave, prot, m.digest, agora, amb));
    p.insert(QStringLiteral("PROTOCOLONFCE"), prot);
    p.insert(QStringLiteral("STATUS"), QStringLiteral("AUTORIZADO"));
    return fim(QStringLiteral("P"), kAutorizado, m.chave, p);
}

// Answers a cancellation. Of the response modes only Nunca and Rejeitar matter here; a coupon set
// to Atrasar is answered at once.
bool Emissor::tratarCancelamento(const QSqlRecord& r, std::vector<Historico>& h)
{
    const int coo = r.value(QStringLiteral("COO")).toInt();
    const QString serial = texto(r, "SERIAL");
    if (respostaPara(coo) == RespostaEmissor::Nunca)
        return false;
    const QString chave = texto(r, "CHAVENFCE");
    const QString prot = texto(r, "PROTOCOLONFCE");
    const QString justificativa = texto(r, "JUSTIFICATIVA_CANCELAMENTO").trimmed();
    // Both flags are cleared whatever the outcome, so a refused cancellation isn't taken for a new
    // request and has to be flagged again.
    kv::db::Params p{{QStringLiteral("FLAG_ENVIAR"), QStringLiteral("N")}, {QStringLiteral("FLAG_CANCELAR"), QStringLiteral("N")}};
    QString flag = QStringLiteral("E");
    QString msg;
    if (respostaPara(coo) == RespostaEmissor::Rejeitar) {
        msg = s_.mensagemRejeicao;
    } else if (s_.cancelamentoSemEvento) {
        // This setting accepts the cancellation with no event XML, protocol or status change, and
        // skips the checks on the note below.
        flag = QStringLiteral("P");
        msg = QStringLiteral("Evento registrado e vinculado a NF-e");
    } else if (chave.isEmpty() || prot.isEmpty()) {
        msg = QStringLiteral("Rejeicao: NF-e nao autorizada nao pode ser cancelada");
    } else if (const qsizetype n = justificativa.size(); n > 0 && (n < 15 || n > 255)) {
        // An empty justification passes, while one that is present must have 15 to 255 characters:
        // 14 is refused and 15 is accepted.
        msg = QStringLiteral("Rejeicao: Justificativa do cancelamento com tamanho invalido");
    } else {
        const QString cnpj = db_->scalar(QStringLiteral("select CNPJ from CONTRIBUINTE where ID = :id"),
                                         {{QStringLiteral("id"), r.value(QStringLiteral("ID_CONTRIBUINTE")).toInt()}})
                                 .toString();
        const QString protEvento = novoProtocolo(chave.left(2).toInt());
        // Without a registered CNPJ, the issuer's number is taken from the access key, where it
        // fills the 14 digits after the state and the year and month.
        p.insert(QStringLiteral("XML_CANCELAMENTO"),
                 eventoCancelamento(chave, cnpj.isEmpty() ? chave.mid(6, 14) : cnpj, prot, protEvento, kv::clock().now(),
                                    s_.nfce.ambiente, s_.nfce.pastaCertificado, justificativa));
        p.insert(QStringLiteral("PROTOCOLONFCECANCEL"), protEvento);
        p.insert(QStringLiteral("STATUS"), QStringLiteral("CANCELADO"));
        flag = QStringLiteral("P");
        msg = QStringLiteral("Evento registrado e vinculado a NF-e");
    }
    p.insert(QStringLiteral("FLAG_RETORNO"), flag);
    p.insert(QStringLiteral("MSG_RETORNO"), msg);
    responder(coo, serial, p);
    h.push_back({coo, serial, QStringLiteral("CANCELAMENTO"), flag, chave, msg});
    return true;
}

// Answers a status query from what the coupon's row already holds. Only Nunca keeps it waiting;
// the Rejeitar mode has no effect here.
bool Emissor::tratarConsulta(const QSqlRecord& r, std::vector<Historico>& h)
{
    const int coo = r.value(QStringLiteral("COO")).toInt();
    const QString serial = texto(r, "SERIAL");
    if (respostaPara(coo) == RespostaEmissor::Nunca)
        return false;
    const QString chave = texto(r, "CHAVENFCE");
    const QString xml = texto(r, "XML_RETORNO");
    kv::db::Params p{{QStringLiteral("FLAG_CONSULTA"), QStringLiteral("N")}};
    QString flag = QStringLiteral("P");
    QString msg = kAutorizado;
    // Tested first because a cancelled note still carries its authorisation protocol and would
    // otherwise be reported as authorised.
    if (!texto(r, "PROTOCOLONFCECANCEL").isEmpty()) {
        msg = QStringLiteral("Cancelamento de NF-e homologado");
    } else if (!texto(r, "PROTOCOLONFCE").isEmpty()) {
        // authorised: nothing changes
    } else if (!chave.isEmpty() && !xml.isEmpty() && respostaPara(coo) != RespostaEmissor::Contingencia) {
        // A note issued in contingency is authorised by the query itself, unless the mode still
        // simulates contingency; in that case it is reported as not found.
        const QString prot = novoProtocolo(chave.left(2).toInt());
        p.insert(QStringLiteral("XML_RETORNO"),
                 protocolarNFCe(extrairNFe(xml), chave, prot, digestAssinatura(xml), kv::clock().now(), s_.nfce.ambiente));
        p.insert(QStringLiteral("PROTOCOLONFCE"), prot);
        p.insert(QStringLiteral("STATUS"), QStringLiteral("AUTORIZADO"));
    } else {
        flag = QStringLiteral("E");
        msg = QStringLiteral("Rejeicao: NF-e nao consta na base de dados da SEFAZ");
    }
    p.insert(QStringLiteral("FLAG_RETORNO"), flag);
    p.insert(QStringLiteral("MSG_RETORNO"), msg);
    responder(coo, serial, p);
    h.push_back({coo, serial, QStringLiteral("CONSULTA"), flag, chave, msg});
    return true;
}

// Looks for the note of the key in CHAVEREC among all coupons and copies it into the row that
// asked.
bool Emissor::tratarRecuperacao(const QSqlRecord& r, std::vector<Historico>& h)
{
    const int coo = r.value(QStringLiteral("COO")).toInt();
    const QString serial = texto(r, "SERIAL");
    if (respostaPara(coo) == RespostaEmissor::Nunca)
        return false;
    const QString chave = kv::dfDocumentos::ApenasDigitos(texto(r, "CHAVEREC"));
    kv::db::Params p{{QStringLiteral("FLAG_ENVIAR"), QStringLiteral("N")}, {QStringLiteral("FLAG_REC"), QStringLiteral("N")}};
    QString flag = QStringLiteral("E");
    QString msg = QStringLiteral("Rejeicao: NF-e inexistente para a chave de acesso informada");
    // Only a key of 44 digits that fails the check gets reason 236; any other length keeps the
    // message for a note that doesn't exist.
    if (chave.size() == 44 && !chaveValida(chave))
        msg = motivoRejeicao(236);
    const auto achados = chaveValida(chave)
                             ? db_->rows(QStringLiteral("select XML_RETORNO, PROTOCOLONFCE, NUMERONFCE, SERIENFCE "
                                                        "from CF_CUPOM where CHAVENFCE = :chave"),
                                         {{QStringLiteral("chave"), chave}})
                             : std::vector<QSqlRecord>{};
    // The first coupon that has an XML is used, and rows without one are passed over.
    for (const QSqlRecord& a : achados) {
        QString xml = texto(a, "XML_RETORNO");
        if (xml.isEmpty())
            continue;
        QString prot = texto(a, "PROTOCOLONFCE");
        // A note found without a protocol is authorised now, under its own key and with the digest
        // of its existing signature.
        if (prot.isEmpty()) {
            prot = novoProtocolo(chave.left(2).toInt());
            xml = protocolarNFCe(extrairNFe(xml), chave, prot, digestAssinatura(xml), kv::clock().now(), s_.nfce.ambiente);
        }
        p.insert(QStringLiteral("XML_RETORNO"), xml);
        p.insert(QStringLiteral("PROTOCOLONFCE"), prot);
        p.insert(QStringLiteral("CHAVENFCE"), chave);
        p.insert(QStringLiteral("NUMERONFCE"), a.value(QStringLiteral("NUMERONFCE")));
        p.insert(QStringLiteral("SERIENFCE"), a.value(QStringLiteral("SERIENFCE")));
        flag = QStringLiteral("P");
        msg = kAutorizado;
        break;
    }
    p.insert(QStringLiteral("FLAG_RETORNO"), flag);
    p.insert(QStringLiteral("MSG_RETORNO"), msg);
    responder(coo, serial, p);
    h.push_back({coo, serial, QStringLiteral("RECUPERACAO"), flag, chave, msg});
    return true;
}

// Tells whether any number from ini to fim, both included, was authorised in this series. Numbers
// can repeat in another year or model, so the access key decides.
bool Emissor::faixaTemAutorizada(int ano, int serie, int ini, int fim) const
{
    const auto notas = db_->rows(QStringLiteral("select CHAVENFCE from CF_CUPOM where SERIENFCE = :serie and NUMERONFCE "
                                                "between :ini and :fim and coalesce(PROTOCOLONFCE, '') <> ''"),
                                 {{QStringLiteral("serie"), serie}, {QStringLiteral("ini"), ini}, {QStringLiteral("fim"), fim}});
    for (const QSqlRecord& n : notas) {
        // The key says the year and the model the number was used in.
        const QString chave = kv::dfDocumentos::ApenasDigitos(texto(n, "CHAVENFCE"));
        // Digits 3 and 4 of the key are the year and digits 21 and 22 the model, so ano may come
        // as 2031 or 31. A protocol with a key that doesn't have 44 digits counts as used, which
        // refuses the range instead of giving up a number in doubt.
        if (chave.size() != 44 || (chave.mid(2, 2).toInt() == ano % 100 && chave.mid(20, 2) == QLatin1String("65")))
            return true;
    }
    return false;
}

// Answers a request to void a range of numbers. No coupon is involved, so the default mode decides
// and the rules per coupon don't apply; Atrasar is answered at once.
bool Emissor::tratarInutilizacao(const QSqlRecord& r, std::vector<Historico>& h)
{
    const int ano = r.value(QStringLiteral("ANO")).toInt();
    const int modelo = r.value(QStringLiteral("MODELO")).toInt();
    const int serie = r.value(QStringLiteral("SERIE")).toInt();
    const int ini = r.value(QStringLiteral("NUMERO_INICIAL")).toInt();
    const int fimN = r.value(QStringLiteral("NUMERO_FINAL")).toInt();
    if (s_.padrao == RespostaEmissor::Nunca)
        return false;
    kv::db::Params p{{QStringLiteral("FLAG_ENVIAR"), QStringLiteral("N")}, {QStringLiteral("DATA_RECIBO"), kv::clock().now()}};
    const QVariant idEmpresa = r.value(QStringLiteral("ID_CONTRIBUINTE")).isNull()
                                   ? db_->scalar(QStringLiteral("select min(ID) from CONTRIBUINTE"))
                                   : r.value(QStringLiteral("ID_CONTRIBUINTE"));
    const auto empresas = db_->rows(QStringLiteral("select CNPJ, UF from CONTRIBUINTE where ID = :id"),
                                    {{QStringLiteral("id"), idEmpresa.toInt()}});
    QString flag = QStringLiteral("E");
    QString msg;
    // The first check that fails gives the message. A single number is a valid range, with ini
    // equal to fimN.
    if (s_.padrao == RespostaEmissor::Rejeitar)
        msg = s_.mensagemRejeicao;
    else if (empresas.empty())
        msg = QStringLiteral("Rejeicao: Emitente nao cadastrado");
    else if (ini <= 0 || fimN < ini || modelo != 65)
        msg = QStringLiteral("Rejeicao: Faixa de numeracao invalida");
    else if (texto(r, "JUSTIFICATIVA").size() < 15)
        msg = QStringLiteral("Rejeicao: Justificativa com menos de 15 caracteres");
    else if (faixaTemAutorizada(ano, serie, ini, fimN))
        msg = motivoRejeicao(241);
    // An empty message is the sign that no check refused the range, so each refusal above has to
    // set a text. The issuer is known to exist from here on, which makes the front() calls valid.
    if (msg.isEmpty()) {
        const int cUF = codigoUF(texto(empresas.front(), "UF"));
        const QString prot = novoProtocolo(cUF);
        p.insert(QStringLiteral("PROTOCOLO"), prot);
        p.insert(QStringLiteral("XML_RETORNO"), retornoInutilizacao(ano, texto(empresas.front(), "CNPJ"), cUF, serie, ini,
                                                                    fimN, prot, kv::clock().now(), s_.nfce.ambiente));
        flag = QStringLiteral("P");
        msg = QStringLiteral("Inutilizacao de numero homologado");
    }
    p.insert(QStringLiteral("FLAG_RETORNO"), flag);
    p.insert(QStringLiteral("MSG_RETORNO"), msg);
    // Written directly because responder only updates CF_CUPOM; the answer counter is therefore
    // raised here as well.
    kv::db::RowStatement u(QStringLiteral("INUTILIZAR_NFCE"));
    u.set(p)
        .where(QStringLiteral("ANO"), ano)
        .where(QStringLiteral("MODELO"), modelo)
        .where(QStringLiteral("SERIE"), serie)
        .where(QStringLiteral("NUMERO_INICIAL"), ini)
        .where(QStringLiteral("NUMERO_FINAL"), fimN);
    u.update(*db_);
    ++respostas_;
    // The history has no columns for ranges, so the first number goes in as COO and the series as
    // SERIAL, with no key.
    h.push_back({ini, QString::number(serie), QStringLiteral("INUTILIZACAO"), flag, {}, msg});
    return true;
}

} // namespace kvsim
