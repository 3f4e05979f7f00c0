/*
 * Holds one sale in memory as a set of tables and keeps a journal on disk from which the sale can
 * be rebuilt after a stop. CriarDataSetsVenda has to run before rows are posted, reloaded or
 * cleared. Posting a row fires its afterPost handler, which hands the row to registrar; that
 * appends it to the journal, preceded by the sale header when the header has changed. Item posts
 * also move the running totals. RecarregarEspelho replays the journal into tables and totals,
 * LimparVenda empties both, and a small mark file tells how far a closing got.
 */
#include "sale/Venda.h"

#include "core/uFuncoes.h"
#include "platform/AtomicFile.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "sale/DiarioVenda.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDataStream>
#include <utility>
#include <cmath>

using DefCampo = kv::FieldDef;
using TipoCampo = kv::FieldType;

// The journal is what a running sale writes; the five .cds files are just read by
// RecarregarEspelho and removed by LimparVenda. Renaming one of these files would leave behind a
// sale stored under the old name.
const QString TVenda::ArqItens = QStringLiteral("it_cupom.cds");
const QString TVenda::ArqForma = QStringLiteral("fpg_cupom.cds");
const QString TVenda::ArqPagos = QStringLiteral("fpg_pagos.cds");
const QString TVenda::ArqBandeiras = QStringLiteral("bandeira_cupom.cds");
const QString TVenda::ArqCarteiras = QStringLiteral("carteira_cupom.cds");
const QString TVenda::ArqFechamento = QStringLiteral("fechamento.json");
const QString TVenda::ArqDiario = QStringLiteral("espelho_venda.jnl");

namespace {

constexpr TipoCampo I = TipoCampo::Integer;
constexpr TipoCampo F = TipoCampo::Float;
constexpr TipoCampo C = TipoCampo::Currency;
constexpr TipoCampo A = TipoCampo::String; // alphanumeric
constexpr TipoCampo D = TipoCampo::Date;
constexpr TipoCampo DT = TipoCampo::DateTime;

DefCampo c(const char* nome, TipoCampo t, int tamanho = 0) { return DefCampo(nome, t, tamanho); }

// The item fields from ID to ID_CAIXA, shared by the item list and its copy.
QVector<DefCampo> camposItemBase()
{
    return {c("ID", I),           c("EAN", A, 20),        c("NCM", A, 10),           c("DESCRICAO", A, 200),
            c("UNIDADE", A, 6),   c("VALOR", F),          c("ALIQUOTA", F),          c("STB", A, 1),
            c("ITEM", I),         c("QTD", F),            c("DESCONTO", F),          c("ACRESCIMO", F),
            c("VALOR_LIQ", F),    c("IAT", A, 1),         c("IPPT", A, 1),           c("ECF_CAIXA", I),
            c("ECF_LOJA", A, 20), c("TANQUE", A, 3),      c("BOMBA", A, 3),          c("BICO", A, 3),
            c("EI", F),           c("EF", F),             c("IDF_CLIENTE", A, 50),   c("IDF_VENDEDOR", A, 50),
            c("DESCRICAO_ADIC", A, 100), c("DATA_ABAST", D), c("HORA_ABAST", DT),   c("SEQ_ABAST", A, 10),
            c("ID_VENDEDOR", I),  c("SERIAL_PRODUTO", A, 100), c("CANCELADO", A, 1), c("ID_CAIXA", I)};
}

// The new fields follow the shared ones, so positions in the base list stay valid here. Names
// matter more than positions: the journal stores field names, and renaming a field drops its value
// from records already written.
QVector<DefCampo> camposItem()
{
    QVector<DefCampo> v = camposItemBase();
    v += {c("FLAG_AFERICAO", A, 1), c("DAVOS", A, 20),     c("DAV", A, 20),       c("PREVENDA", A, 20),
          c("DESCONTO_RAT", F),     c("ACRESCIMO_RAT", F), c("ID_GRADE", A, 20),  c("QTD_I", F),
          c("QTD_F", F),            c("ID_DEPOSITO", I),   c("IDMESA", I),        c("MESA_ECF", I),
          c("MESA_CER", I),         c("MESA_COO", I),      c("MESA", A, 50),      c("COD_SAC", A, 20),
          c("VL_CUSTO", F),         c("CUPOM", I),         c("SERIE", I),         c("FLAG_COZINHA", A, 1),
          c("VL_TOTAL_PROD", C)};
    return v;
}

QVector<DefCampo> camposForma()
{
    return {c("COO", I),      c("SERIAL", A, 50),    c("ITEM", I),     c("VALOR", F),        c("INDICE", A, 10),
            c("DESCRICAO", A, 50), c("CANCELADO", A, 1), c("ID_CAIXA", I), c("TIPO_CART", I)};
}

QVector<DefCampo> camposPagos()
{
    return {c("COO", I),       c("SERIAL", A, 50), c("ITEM", I),      c("VALOR", F),    c("INDICE", A, 10),
            c("DESCRICAO", A, 50), c("CANCELADO", A, 1), c("ID_CAIXA", I), c("DESCONTO", F), c("SAQUE", F),
            c("VALOR_OK", F),  c("TROCO", F),      c("TIPO_CART", I)};
}

QVector<DefCampo> camposBandeiras()
{
    return {c("COO", I),          c("SERIAL", A, 50), c("ID_BANDEIRA", I),     c("NOME_BANDEIRA", A, 50),
            c("NSU", A, 50),      c("REDE", A, 50),   c("HOST", A, 50),        c("DTHORA_TEF", DT),
            c("Valor", F),        c("Desconto", F),   c("QTD", I),             c("PRAZO", I),
            c("TIPO_CART", I),    c("COMPROVANTE1", A, 5000), c("COMPROVANTE2", A, 5000)};
}

QVector<DefCampo> camposCarteiras()
{
    return {c("COO", I),          c("SERIAL", A, 50),  c("NOME_CARTEIRA", A, 50), c("ID_VENDA", A, 50),
            c("TIPO_PG", A, 50),  c("DTHORA", DT),     c("Valor", F),             c("PENDENTE", A, 20),
            c("TIPO_PEND", A, 20), c("ENDTOEND", A, 200), c("IDDEV", A, 200)};
}

QVector<DefCampo> camposDuplicatas()
{
    return {c("CNUMERO", A, 60),  c("DVENCIMENTO", D),  c("NVALOR", F),     c("TBANCO", I),
            c("IMPRESSAO", A, 1), c("CONTA", A, 20),    c("FK_CLIENTE", I), c("COD_FORMA", A, 10),
            c("FORMA_RETAGUARDA", A, 20), c("COD_PLANO", I), c("DIA", I),  c("VALE", A, 20),
            c("COO", I),          c("SERIAL", A, 60)};
}

QVector<DefCampo> camposAliquota()
{
    return {c("Aliquota", A, 10), c("Percentual", F), c("Valor", F), c("TIPO", I), c("STB", A, 20)};
}

} // namespace

// Opens no table: the datasets stay null until CriarDataSetsVenda. The journal lives in the same
// folder as the other files of the sale.
TVenda::TVenda(const QString& pasta, QObject* parent) : QObject(parent), pasta_(pasta)
{
    diario_ = std::make_unique<TDiarioVenda>(QDir(pasta).filePath(ArqDiario));
}

// Defined here, where the full type of the journal class is included, so that the owned journal
// object can be destroyed.
TVenda::~TVenda() = default;

QString TVenda::Arquivo(const QString& nome) const { return QDir(pasta_).filePath(nome); }

void TVenda::CriarDataSetsVenda()
{
    // A second call keeps the tables and their rows instead of replacing them.
    if (cdsItem)
        return;
    const auto criar = [this](const char* nome, const QVector<DefCampo>& campos) {
        // The parent is this object, so Qt deletes the dataset together with the sale.
        auto* ds = new kv::DataSet(QString::fromLatin1(nome), this);
        ds->setObjectName(ds->name());
        ds->createDataSet(campos);
        return ds;
    };
    cdsItem = criar("cdsItem", camposItem());
    // The index makes the order seen by recNo differ from the order in which rows are stored.
    // Journal records and parcelas_ use the stored row, hence the rowOf conversions further down.
    cdsItem->setIndexFieldNames(QStringLiteral("ITEM"));
    QVector<DefCampo> lista = camposItemBase();
    lista.append(c("ID_GRADE", A, 20));
    // This list and cdsAliquotaCalc get no handlers below and have no number in conjunto(), so
    // their rows are not journaled and do not come back after a restart.
    cdsLista = criar("cdsLista", lista);
    cdsForma = criar("cdsForma", camposForma());
    cdspagos = criar("cdspagos", camposPagos());
    cdsAliquotaCalc = criar("cdsAliquotaCalc", camposAliquota());
    cdsAliquotaCalc->setIndexFieldNames(QStringLiteral("STB;Aliquota"));
    cdsBandeiras = criar("cdsBandeiras", camposBandeiras());
    cdsCarteiras = criar("cdsCarteiras", camposCarteiras());
    cdsDuplicatas = criar("cdsDuplicatas", camposDuplicatas());

    cdsItem->afterInsert = [this](kv::DataSet& ds) { cdsItemAfterInsert(ds); };
    // The callback is tested when a row is posted, not here, so it may be assigned or cleared
    // after the tables exist.
    cdsItem->beforePost = [this](kv::DataSet& ds) {
        if (cdsItemBeforePost)
            cdsItemBeforePost(ds);
    };
    cdsItem->afterPost = [this](kv::DataSet& ds) { cdsItemAfterPost(ds); };
    cdspagos->beforePost = [this](kv::DataSet& ds) { cdspagosBeforePost(ds); };
    cdspagos->afterPost = [this](kv::DataSet& ds) { cdspagosAfterPost(ds); };
    cdsForma->afterPost = [this](kv::DataSet& ds) { cdsFormaAfterPost(ds); };
    cdsBandeiras->afterPost = [this](kv::DataSet& ds) { cdsBandeirasAfterPost(ds); };
    cdsCarteiras->afterPost = [this](kv::DataSet& ds) { cdsCarteirasAfterPost(ds); };
    // Account charges are tenders too: a reopened sale keeps them.
    cdsDuplicatas->afterPost = [this](kv::DataSet& ds) { EspelharLinha(ds); };
}

// ---- the journal ----------------------------------------------------------
// A record: version, dataset, operation, stored row, the field names and
// the rows it carries. 'L' one row posted (replaces the stored row, or
// appends it at the end); 'T' the whole dataset.

namespace {
// Records with another version number are skipped on reading, so raising it discards the journals
// already on disk. A field added at the end of the header, as the payment flag was, needs no new
// number.
constexpr quint8 kVersaoDiario = 1;
// Items, payment forms, payment lines, cards, wallets, account charges.
constexpr int kConjuntos = 6;
}

// The position in this array is the dataset number written to the journal. Reordering it, or the
// twin array below, would load old records into the wrong table; a new table belongs at the end,
// with kConjuntos raised.
int TVenda::conjunto(const kv::DataSet* ds) const
{
    const kv::DataSet* todos[] = {cdsItem, cdsForma, cdspagos, cdsBandeiras, cdsCarteiras, cdsDuplicatas};
    for (int i = 0; i < kConjuntos; ++i)
        if (todos[i] == ds)
            return i;
    return -1;
}

// Gives null for a number out of range. The marks 0xFE and 0xFF are out of range too, so a special
// record cannot be taken for rows of a table.
kv::DataSet* TVenda::conjunto(int n) const
{
    kv::DataSet* todos[] = {cdsItem, cdsForma, cdspagos, cdsBandeiras, cdsCarteiras, cdsDuplicatas};
    return n >= 0 && n < kConjuntos ? todos[n] : nullptr;
}

// Builds one row record and appends it in a single call with whatever must go along: first the
// header if it changed, then the record, then the records queued in comProximaLinha_. 'linha' and
// 'linhas' are stored row numbers, not positions in the index.
void TVenda::registrar(const kv::DataSet& ds, char op, int linha, const std::vector<int>& linhas) const
{
    const int n = conjunto(&ds);
    if (n < 0)
        throw std::logic_error("dataset fora do espelho da venda");
    QByteArray registro;
    QDataStream out(&registro, QIODevice::WriteOnly);
    // Pins the stream format, so a journal written with one Qt release can be read with another.
    // The readers set the same value.
    out.setVersion(QDataStream::Qt_6_0);
    // The order and the integer widths have to match the reads in reaplicar.
    out << kVersaoDiario << quint8(n) << quint8(op) << qint32(linha) << ds.fieldNames() << quint32(linhas.size());
    for (int r : linhas) {
        QVariantList valores;
        valores.reserve(ds.fieldCount());
        for (int c = 0; c < ds.fieldCount(); ++c)
            valores.append(ds.rowValue(r, c));
        out << valores;
    }
    // What prices the sale goes first, in the same write: the row is never
    // read back without it.
    QByteArray c = cabecalho();
    // Compares whole byte arrays, so a change in any header field counts. After LimparVenda the
    // remembered copy is empty, and the first record of the next sale brings its header.
    const bool comCabecalho = c != cabecalhoEspelhado_;
    std::vector<QByteArray> bloco = comCabecalho ? std::vector<QByteArray>{c, registro} : std::vector<QByteArray>{registro};
    // Emptied before the write, so a queued record travels with one row and is not repeated by the
    // next.
    const std::vector<QByteArray> junto = std::exchange(comProximaLinha_, {});
    bloco.insert(bloco.end(), junto.begin(), junto.end());
    diario_->Acrescentar(bloco);
    // Remembered after the append: if that throws, the old copy stays and the next record carries
    // the header again.
    if (comCabecalho)
        cabecalhoEspelhado_ = std::move(c);
}

// A charge record: version, 0xFE, 'X', then whether one is open and its fields.
QByteArray TVenda::registroCobranca(const std::optional<CobrancaPix>& c)
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kVersaoDiario << quint8(0xFE) << quint8('X') << bool(c);
    if (c)
        out << qint32(c->psp) << c->txid << c->valor << qint32(c->cupom) << c->criada << c->carteira;
    return b;
}

// The result tells whether the record is of the charge kind, not whether it could be read. False
// sends it on to reaplicar; true ends its handling, even when 'c' was left as it was.
bool TVenda::lerCobranca(const QByteArray& registro, std::optional<CobrancaPix>& c)
{
    QDataStream in(registro);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 versao = 0, n = 0, op = 0;
    in >> versao >> n >> op;
    if (versao != kVersaoDiario || n != 0xFE || op != 'X')
        return false;
    bool aberta = false;
    in >> aberta;
    CobrancaPix lida;
    qint32 psp = 0, cupom = 0;
    // Same order as in registroCobranca. The fields exist just when the flag is true; reading them
    // otherwise would run past the end and make a valid closing record look broken.
    if (aberta)
        in >> psp >> lida.txid >> lida.valor >> cupom >> lida.criada >> lida.carteira;
    if (in.status() != QDataStream::Ok)
        return true; // ours but unreadable: what came before stands
    lida.psp = psp;
    lida.cupom = cupom;
    c = aberta ? std::optional<CobrancaPix>(lida) : std::nullopt;
    return true;
}

void TVenda::AbrirCobrancaPix(const CobrancaPix& c)
{
    // Journal first, memory second: if the append throws, no charge counts as open that a restart
    // would not know of.
    diario_->Acrescentar({registroCobranca(c)});
    cobrancaPix_ = c;
}

void TVenda::EncerrarCobrancaPix()
{
    if (!cobrancaPix_)
        return;
    diario_->Acrescentar({registroCobranca(std::nullopt)});
    cobrancaPix_.reset();
}

// Applies one journal record to the rows gathered in 'linhas' or to 'cab', leaving the datasets
// untouched. Records must come in the order they were written, since each may replace what an
// earlier one set.
void TVenda::reaplicar(const QByteArray& registro, std::vector<std::vector<QVariantList>>& linhas,
                       CabecalhoLido& cab) const
{
    QDataStream in(registro);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 versao = 0, n = 0, op = 0;
    in >> versao >> n >> op;
    if (versao == kVersaoDiario && n == 0xFF && op == 'C') {
        // Read into a fresh object, so a header cut short does not overwrite half of the previous
        // good one.
        CabecalhoLido c;
        in >> c.desconto >> c.acrescimo >> c.vendedor >> c.nomeVendedor >> c.obs >> c.placa;
        if (!in.atEnd())
            in >> c.pagamento; // absent from the records of an older version
        if (in.status() == QDataStream::Ok) {
            // 'ajuste' says that the discount and surcharge of this header still hold. An item
            // record read later clears it, while 'lido' stays, so seller, note and plate survive.
            c.lido = c.ajuste = true;
            cab = c;
        }
        return;
    }
    qint32 linha = 0;
    QStringList campos;
    quint32 quantas = 0;
    in >> linha >> campos >> quantas;
    kv::DataSet* ds = conjunto(n);
    if (in.status() != QDataStream::Ok || versao != kVersaoDiario || !ds)
        return; // whole but not ours: left alone
    // Values go by field name: a record written before a field was added still loads.
    const QStringList nomes = ds->fieldNames();
    // Maps each field position of the record to its present position, or -1 when the field is
    // gone. Recorded names ID, OLD, QTD give 0, -1, 9 in the item table: the middle value is
    // dropped and QTD lands in column 9.
    std::vector<int> destino;
    destino.reserve(std::size_t(campos.size()));
    for (const QString& c : campos)
        destino.push_back(int(nomes.indexOf(c)));
    std::vector<QVariantList> lidas;
    for (quint32 i = 0; i < quantas && in.status() == QDataStream::Ok; ++i) {
        QVariantList valores;
        in >> valores;
        // Starts with an empty value per present field, so fields the record does not know stay
        // empty.
        QVariantList linhaDs(nomes.size());
        for (qsizetype c = 0; c < valores.size() && c < qsizetype(destino.size()); ++c)
            if (destino[std::size_t(c)] >= 0)
                linhaDs[destino[std::size_t(c)]] = valores[c];
        lidas.push_back(std::move(linhaDs));
    }
    // A record whose rows cannot all be read changes nothing, not even the rows read before the
    // break.
    if (in.status() != QDataStream::Ok)
        return;
    std::vector<QVariantList>& alvo = linhas[n];
    if (ds == cdsItem && (op == 'L' || op == 'T'))
        cab.ajuste = false; // posted items set the totals from the items again
    if (op == 'T') {
        alvo = std::move(lidas);
    } else if (op == 'L' && lidas.size() == 1 && linha >= 0) {
        // With three rows gathered, row 1 replaces the second one, while row 3 or anything higher
        // is appended as the fourth. The row number is trusted just as far as the present size.
        if (std::size_t(linha) < alvo.size())
            alvo[std::size_t(linha)] = std::move(lidas.front());
        else
            alvo.push_back(std::move(lidas.front()));
    }
}

// The bytes serve both as the journal record and as the key for spotting a change. AjustePagamento
// has to stay last: the reader takes it as present when bytes remain after the plate.
QByteArray TVenda::cabecalho() const
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kVersaoDiario << quint8(0xFF) << quint8('C') << FDesconto << FAcrescimo << qint32(FIDVendedor) << FNomeVendedor
        << FOBS << vplaca << AjustePagamento;
    return b;
}

void TVenda::gravarCabecalho() const
{
    QByteArray c = cabecalho();
    if (c == cabecalhoEspelhado_ || EspelhoSuspenso())
        return;
    diario_->Acrescentar({c});
    cabecalhoEspelhado_ = std::move(c);
}

// A failed write is logged and does not stop the caller. Since cabecalhoEspelhado_ is then
// unchanged, the next row or header write tries again.
void TVenda::EspelharCabecalho() const
{
    if (!cdsItem || cdsItem->isEmpty())
        return; // nothing to price yet; the first item carries it
    try {
        gravarCabecalho();
    } catch (const std::exception& e) {
        qWarning("espelho da venda: %s", e.what());
    }
}

void TVenda::Espelhar(const kv::DataSet& ds, const QString&) const
{
    // Inside a closing the sale in memory may say more than the store.
    if (EspelhoSuspenso())
        return;
    // Takes the stored rows in stored order, not in index order, so the row numbers of later 'L'
    // records point at the same rows after this one replaces the table.
    std::vector<int> linhas(std::size_t(ds.storedCount()));
    for (int r = 0; r < ds.storedCount(); ++r)
        linhas[std::size_t(r)] = r;
    registrar(ds, 'T', 0, linhas);
}

void TVenda::EspelharLinha(const kv::DataSet& ds) const
{
    if (EspelhoSuspenso())
        return;
    // With no current row there is no single row to name, so the whole dataset is written.
    if (ds.recNo() < 0)
        return Espelhar(ds, {});
    const int linha = ds.rowOf(ds.recNo());
    registrar(ds, 'L', linha, {linha});
}

// Writes the mark from fechamento_ through the atomic writer and raises with the file name and the
// reason when that fails. The callers differ in what they do then: the start is called off, the
// later update is tolerated.
void TVenda::gravarFechamento() const
{
    const QJsonObject o{{QStringLiteral("cupom"), fechamento_.cupom},
                        {QStringLiteral("gravado"), fechamento_.gravado},
                        {QStringLiteral("obs"), fechamento_.obs},
                        {QStringLiteral("imprime"), fechamento_.imprime}};
    const QString arquivo = Arquivo(ArqFechamento);
    QString erro;
    if (!kv::writeFileAtomic(arquivo, QJsonDocument(o).toJson(QJsonDocument::Compact), &erro))
        throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(arquivo, erro).toStdString());
}

void TVenda::IniciarFechamento()
{
    fechamento_ = Fechamento{FCupom, false, {}, true};
    try {
        gravarFechamento();
    } catch (...) {
        // Without its mark on disk the closing counts as not started, so the memory copy is
        // cleared before the error goes on.
        fechamento_ = {};
        throw;
    }
}

void TVenda::FechamentoGravado(const QString& xObs, bool xImprime)
{
    fechamento_.gravado = true;
    fechamento_.obs = xObs;
    fechamento_.imprime = xImprime;
    try {
        gravarFechamento();
    } catch (const std::exception&) {
        // The store has the sale; the mark of the start is enough to ask it.
    }
}

void TVenda::FechamentoDesfeito()
{
    fechamento_ = {};
    QFile::remove(Arquivo(ArqFechamento));
}

// Ends one level of deferral. With two nested levels the inner call brings the counter from 2 to 1
// and returns; the outer one brings it to 0 and does the work, provided an item was posted
// meanwhile.
void TVenda::EspelhoAdiado::Concluir()
{
    // The destructor calls this too; without the flag an explicit call would lower the counter
    // twice.
    if (concluido_)
        return;
    concluido_ = true;
    if (--v_.adiarEspelho_ > 0 || !v_.itensPendentes_)
        return;
    v_.itensPendentes_ = false;
    // Totals come before the mirror because the header written along with it contains the discount
    // and surcharge they set.
    v_.AtualizarTotais();
    v_.Espelhar(*v_.cdsItem, ArqItens);
}

TVenda::EspelhoAdiado::~EspelhoAdiado()
{
    try {
        Concluir();
    } catch (const std::exception&) {
        // Left by an error already on its way; the next change writes the mirror.
        v_.itensPendentes_ = true;
    }
}

void TVenda::CarregarEspelho(kv::DataSet& ds, const QString& arquivo) { ds.loadRowsFromFile(Arquivo(arquivo)); }

void TVenda::cdsItemAfterInsert(kv::DataSet& ds) { ds.setValue(QStringLiteral("FLAG_AFERICAO"), QStringLiteral("N")); }

// Runs the item callback, journals the row, then moves the totals, in that order: an error raised
// by either of the first two leaves the totals as they were. While a change to many items is
// deferred, none of this happens per row.
void TVenda::cdsItemAfterPost(kv::DataSet& ds)
{
    if (adiarEspelho_ > 0) {
        // Totals and mirror once, when the change to many items ends.
        itensPendentes_ = true;
        return;
    }
    const bool cancelado = ds.asString(QStringLiteral("CANCELADO")) == QLatin1String("S");
    if (OnItemPostado)
        OnItemPostado(cancelado);
    EspelharLinha(ds);
    if (OnPiscarTotal)
        OnPiscarTotal(800);
    // The totals change by what this row adds now less what it added before.
    const int linha = ds.recNo() >= 0 ? ds.rowOf(ds.recNo()) : -1;
    if (linha >= 0) {
        // parcelas_ keeps, by stored row, what that row last added to the totals. A new row starts
        // with zeros, so its first post counts in full.
        if (parcelas_.size() < std::size_t(ds.storedCount()))
            parcelas_.resize(std::size_t(ds.storedCount()), {0, 0, 0, 0});
        const std::array<double, 4> nova = parcela(linha);
        std::array<double, 4>& antiga = parcelas_[std::size_t(linha)];
        // Kept in millionths: a long sale of deltas adds no float noise.
        for (std::size_t k = 0; k < 4; ++k)
            somas_[k] = std::round((somas_[k] + nova[k] - antiga[k]) * 1e6) / 1e6;
        antiga = nova;
        FSubTotal = somas_[0];
        FDesconto = somas_[1];
        FAcrescimo = somas_[2];
        FQtdItens = somas_[3];
        // Discount and surcharge now come from the items again, so an adjustment made at payment
        // no longer applies.
        AjustePagamento = false;
    } else {
        AtualizarTotais();
        return;
    }
    if (!cdsItem->isEmpty()) {
        // Steps beyond the last item whichever row was posted, so a caller must not count on the
        // posted row still being current.
        cdsItem->last();
        cdsItem->next();
    }
    if (OnTotais)
        OnTotais();
}

void TVenda::cdspagosBeforePost(kv::DataSet& ds)
{
    // With no payment lines left, the next one starts the paid total from zero rather than from
    // the sum of removed lines.
    if (ds.isEmpty())
        FTotalPago = 0;
}

void TVenda::cdspagosAfterPost(kv::DataSet& ds)
{
    FTotalPago += ds.asFloat(QStringLiteral("VALOR"));
    EspelharLinha(ds);
}

void TVenda::cdsFormaAfterPost(kv::DataSet& ds)
{
    // The mirror is written whatever the store write did: the line is in
    // memory and must survive a stop.
    try {
        if (OnGravarForma)
            OnGravarForma(ds);
    } catch (...) {
        EspelharLinha(ds);
        // The caller still learns that the store write failed, although the line is already in the
        // mirror.
        throw;
    }
    EspelharLinha(ds);
}

void TVenda::cdsBandeirasAfterPost(kv::DataSet& ds)
{
    if (OnGravarBandeira)
        OnGravarBandeira(ds);
    EspelharLinha(ds);
}

void TVenda::cdsCarteirasAfterPost(kv::DataSet& ds)
{
    if (OnGravarCarteira)
        OnGravarCarteira(ds);
    // The row of the charge waited for settles it in the same write.
    const bool liquida = cobrancaPix_ && !EspelhoSuspenso() && ds.asString(QStringLiteral("ID_VENDA")) == cobrancaPix_->txid;
    if (liquida)
        comProximaLinha_ = {registroCobranca(std::nullopt)};
    try {
        EspelharLinha(ds);
    } catch (...) {
        // The write may fail before registrar takes the queue; cleared here, the closing record
        // cannot go out with another row.
        comProximaLinha_.clear();
        throw;
    }
    // Forgotten after the write, so on failure the charge remains open in memory as it does in the
    // journal.
    if (liquida)
        cobrancaPix_.reset();
}

// Gives the share of one stored row in the totals: net value, discount, surcharge and item count.
// A row with 18.00 net, 1.50 own discount and 0.50 apportioned gives 18.00, 2.00, its surcharges
// and 1. A row not marked "N" gives zeros.
std::array<double, 4> TVenda::parcela(int linha) const
{
    // Looked up once for the whole program run, which works because the item table is created with
    // the same field list each time. The table must exist at the first call.
    static const int cancelado = cdsItem->fieldNames().indexOf(QStringLiteral("CANCELADO"));
    static const int liq = cdsItem->fieldNames().indexOf(QStringLiteral("VALOR_LIQ"));
    static const int desc = cdsItem->fieldNames().indexOf(QStringLiteral("DESCONTO"));
    static const int descRat = cdsItem->fieldNames().indexOf(QStringLiteral("DESCONTO_RAT"));
    static const int acr = cdsItem->fieldNames().indexOf(QStringLiteral("ACRESCIMO"));
    static const int acrRat = cdsItem->fieldNames().indexOf(QStringLiteral("ACRESCIMO_RAT"));
    if (cdsItem->rowValue(linha, cancelado).toString() != QLatin1String("N"))
        return {0, 0, 0, 0};
    const auto v = [&](int c) { return cdsItem->rowValue(linha, c).toDouble(); };
    return {v(liq), v(desc) + v(descRat), v(acr) + v(acrRat), 1};
}

void TVenda::AtualizarParcelas()
{
    // Sized by stored rows but filled through the index, so a stored row that the index does not
    // show keeps a share of zero.
    parcelas_.assign(std::size_t(cdsItem->storedCount()), {0, 0, 0, 0});
    somas_ = {0, 0, 0, 0};
    for (int i = 0; i < cdsItem->recordCount(); ++i) {
        const std::array<double, 4> p = parcela(cdsItem->rowOf(i));
        parcelas_[std::size_t(cdsItem->rowOf(i))] = p;
        for (std::size_t k = 0; k < 4; ++k)
            somas_[k] += p[k];
    }
}

// Full recount, for when no single row explains the change: after a deferred change to many items,
// or when no row is current. It also drops an adjustment made at payment.
void TVenda::AtualizarTotais()
{
    AtualizarParcelas();
    FSubTotal = somas_[0];
    FDesconto = somas_[1];
    FAcrescimo = somas_[2];
    FQtdItens = somas_[3];
    AjustePagamento = false;
    if (!cdsItem->isEmpty()) {
        cdsItem->last();
        cdsItem->next();
    }
    if (OnTotais)
        OnTotais();
}

// Ends the sale in memory and on disk. The order matters for a stop halfway: tables and journal
// are emptied first, and the mark file of the closing is removed after them.
void TVenda::LimparVenda()
{
    FSubTotal = FTotalPago = vTroco = FQtdItens = FDesconto = FAcrescimo = 0;
    AjustePagamento = AjusteRetomado = false;
    // The mark of a closing goes last: until the mirror is empty it keeps a
    // recorded sale from being reopened as if it were not.
    fechamento_.cupom = 0;
    for (int n = 0; n < kConjuntos; ++n)
        conjunto(n)->emptyDataSet();
    parcelas_.clear();
    somas_ = {0, 0, 0, 0};
    cabecalhoEspelhado_.clear();
    recuperada_ = false;
    cobrancaPix_.reset();
    comProximaLinha_.clear();
    // The sale ends: the journal starts again empty, and the whole-dataset
    // files of an older version go with it.
    diario_->Esvaziar();
    for (const QString* arquivo : {&ArqItens, &ArqForma, &ArqPagos, &ArqBandeiras, &ArqCarteiras})
        QFile::remove(Arquivo(*arquivo));
    FechamentoDesfeito();
    cdsLista->emptyDataSet();
    cdsDuplicatas->emptyDataSet();
    FOBS.clear();
    vplaca.clear();
    FIDVendedor = 0;
    FNomeVendedor.clear();
    FCupom = 0;
    estadoSimuladoEcf = tpsLivre;
    if (OnPiscarTotal)
        OnPiscarTotal(0);
}

// Rebuilds the sale left on disk and tells whether it has items. Rows are gathered in plain lists
// first, old files and then journal records over them, and loaded into the tables at the end;
// totals, header, charge and closing mark follow.
bool TVenda::RecarregarEspelho()
{
    bool achou = false;
    // Whole-dataset files first (an older version's mirror), then the journal.
    const QString* arquivos[] = {&ArqItens, &ArqForma, &ArqPagos, &ArqBandeiras, &ArqCarteiras, nullptr};
    std::vector<std::vector<QVariantList>> linhas(kConjuntos);
    for (int n = 0; n < kConjuntos; ++n) {
        kv::DataSet& ds = *conjunto(n);
        if (arquivos[n] && QFileInfo::exists(Arquivo(*arquivos[n])))
            CarregarEspelho(ds, *arquivos[n]);
        // The rows of the old files become the starting point, so a journal record naming row 0
        // replaces the first row from the file instead of adding a duplicate.
        for (int r = 0; r < ds.storedCount(); ++r) {
            QVariantList valores;
            for (int c = 0; c < ds.fieldCount(); ++c)
                valores.append(ds.rowValue(r, c));
            linhas[std::size_t(n)].push_back(std::move(valores));
        }
    }
    const std::vector<QByteArray> registros = diario_->Ler();
    CabecalhoLido cab;
    cobrancaPix_.reset();
    // The charge reader goes first because reaplicar would ignore its records. The last one read
    // decides whether a charge is still waited for.
    for (const QByteArray& r : registros)
        if (!lerCobranca(r, cobrancaPix_))
            reaplicar(r, linhas, cab);
    // Without journal records the tables already hold what the files gave and are left alone.
    if (!registros.empty()) {
        for (int n = 0; n < kConjuntos; ++n) {
            kv::DataSet& ds = *conjunto(n);
            // Rows come back as they were posted: the posting rules ran then.
            const auto antes = std::exchange(ds.beforePost, {});
            // With afterPost in place, each row put back would be journaled again and sent to the
            // store callbacks. All three handlers are restored on both ways out, since a table
            // left without them would silently stop being mirrored.
            const auto depois = std::exchange(ds.afterPost, {});
            const auto inserido = std::exchange(ds.afterInsert, {});
            try {
                ds.emptyDataSet();
                for (const QVariantList& v : linhas[std::size_t(n)])
                    ds.appendRecord(v);
            } catch (...) {
                ds.beforePost = antes;
                ds.afterPost = depois;
                ds.afterInsert = inserido;
                throw;
            }
            ds.beforePost = antes;
            ds.afterPost = depois;
            ds.afterInsert = inserido;
        }
    }
    {
        FSubTotal = FQtdItens = FDesconto = FAcrescimo = 0;
        for (int i = 0; i < cdsItem->recordCount(); ++i) {
            if (cdsItem->value(i, QStringLiteral("CANCELADO")).toString() == QLatin1String("S"))
                continue;
            const auto v = [&](const char* f) { return cdsItem->value(i, QString::fromLatin1(f)).toDouble(); };
            // Cut to two decimals after each item, not once at the end: 10.559 followed by 1.00
            // gives 10.55, then 11.55.
            FSubTotal = Trunk(v("VALOR_LIQ") + FSubTotal, 2);
            FDesconto = Trunk(v("DESCONTO") + v("DESCONTO_RAT") + FDesconto, 2);
            FAcrescimo = Trunk(v("ACRESCIMO") + v("ACRESCIMO_RAT") + FAcrescimo, 2);
            FQtdItens += 1;
        }
        FCupom = cdsItem->isEmpty() ? 0 : cdsItem->value(cdsItem->recordCount() - 1, QStringLiteral("CUPOM")).toInt();
        achou = !cdsItem->isEmpty();
        // Without these shares the next posted item would be added to sums of zero and the
        // reloaded items would vanish from the totals.
        AtualizarParcelas();
        AjustePagamento = AjusteRetomado = false;
        // A header saying 5.00 written after the last item restores a discount of 5.00. Had an
        // item record followed it, the flag would be off and the discount summed from the items
        // would stand.
        if (cab.ajuste) {
            // The sale's own discount or surcharge, as the operator saw it.
            FDesconto = cab.desconto;
            FAcrescimo = cab.acrescimo;
            AjustePagamento = cab.pagamento;
            AjusteRetomado = achou && cab.pagamento;
        }
        if (cab.lido) {
            FIDVendedor = cab.vendedor;
            FNomeVendedor = cab.nomeVendedor;
            FOBS = cab.obs;
            vplaca = cab.placa;
            // The header is in the journal already, so it counts as mirrored and is written again
            // when one of its fields changes.
            cabecalhoEspelhado_ = cabecalho();
        }
        recuperada_ = achou;
        if (OnTotais)
            OnTotais();
    }
    // The paid total is not stored as such; it is summed again from the payment form lines.
    FTotalPago = 0;
    for (int i = 0; i < cdsForma->recordCount(); ++i)
        FTotalPago += cdsForma->value(i, QStringLiteral("VALOR")).toDouble();
    // The card and wallet lines come back too: without them a sale paid by
    // card before the stop would lose its transactions.
    fechamento_ = {};
    QFile marca(Arquivo(ArqFechamento));
    if (marca.open(QIODevice::ReadOnly)) {
        // Unreadable means cut while written: the closing had not started.
        const QJsonObject o = QJsonDocument::fromJson(marca.readAll()).object();
        // A missing key reads as 0, false or empty text, and 'imprime' as true. With no mark file,
        // the cleared state set above stands.
        fechamento_.cupom = o.value(QStringLiteral("cupom")).toInt();
        fechamento_.gravado = o.value(QStringLiteral("gravado")).toBool();
        fechamento_.obs = o.value(QStringLiteral("obs")).toString();
        fechamento_.imprime = o.value(QStringLiteral("imprime")).toBool(true);
    }
    return achou;
}

// True when nothing is due and at least one item is not cancelled, after warning the operator. An
// empty or fully cancelled sale gives false without a message.
bool TVenda::ValidaVendaAberta()
{
    // Something still due: the sale goes on (checked once, not per item).
    const double falta = Centavos(FSubTotal - FTotalPago);
    if (falta > 0)
        return false;
    for (int i = 0; i < cdsItem->recordCount(); ++i) {
        if (cdsItem->value(i, QStringLiteral("CANCELADO")).toString() == QLatin1String("S"))
            continue;
        TExec::ShowMess(QStringLiteral("Existe uma venda finalizada em cache, Favor contactar o suporte"),
                        QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
        return true;
    }
    return false;
}

// True as soon as one item carries a seller other than pID. Cancelled items are compared too; with
// the option off or no items the answer is false.
bool TVenda::ValidaCupomFrentista(bool frentistaCupom, int pID) const
{
    if (!frentistaCupom || cdsItem->isEmpty())
        return false;
    for (int i = 0; i < cdsItem->recordCount(); ++i)
        if (cdsItem->value(i, QStringLiteral("ID_VENDEDOR")).toInt() != pID)
            return true;
    return false;
}

double TVenda::Centavos(double Valor) { return kv::roundBr(Valor, 2); }

// Cuts decimals without rounding, working on the number's text with 15 significant digits. That
// hides binary noise: 0.1 + 0.7 is held as 0.7999999999999999 but prints as 0.8, where cutting the
// raw digits would give 0.79.
double TVenda::Trunk(double Valor, int Decimais)
{
    QString texto = QString::number(Valor, 'g', 15);
    if (texto.contains(u'e', Qt::CaseInsensitive)) {
        // Exponent notation: cut the number itself.
        const double f = std::pow(10.0, Decimais);
        return std::trunc(Valor * f) / f;
    }
    texto.replace(u'.', u',');
    QString copia;
    int contados = 0;
    bool depoisVirgula = false;
    for (const QChar ch : texto) {
        if (ch == u',')
            depoisVirgula = true;
        copia += ch;
        // The comma is counted as well, hence "greater than" and not "equal". For 10,559 with two
        // decimals the count is 1 at the comma, 2 and 3 at the fives, and copying stops with
        // 10,55.
        if (depoisVirgula && ++contados > Decimais)
            break;
    }
    // Happens with zero decimals, where the copy stops right at the comma.
    if (copia.endsWith(u','))
        copia.chop(1);
    return kv::strToFloatBrDef(copia, 0);
}

// Expects dots as thousands separators and a comma before the decimals; a dot used as decimal
// point would be lost. Decimals are cut, not rounded: with two places "1.234,567" gives "1234,56",
// and "1.234" gives "1234,00".
QString TVenda::FormatarDecimal(const QString& texto, int casas)
{
    QString t = texto;
    t.remove(u'.');
    const int virgula = t.indexOf(u',');
    if (virgula < 0)
        return t + u',' + QString(casas, u'0');
    return t.left(virgula) + u',' + t.mid(virgula + 1, casas);
}
