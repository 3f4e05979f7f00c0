/*
 * Opens till shifts, books withdrawals, supplies and expenses against them, and builds and prints
 * the receipt lines. GravarAbertura writes the shift and, for one kind of activity, its nozzle and
 * tank rows in a single transaction, so leiturasPosto relies on the one its caller has begun. The
 * movement methods return the TMovimentoCaixa they stored, and the receipt builders take that
 * record, so paper and table agree. AtualizaDataHora has to run before sqlHoraHoje is read, while
 * the fiscal day comes from vDataECF. Inserts and updates are announced through gravar first.
 */
#include "sale/CaixaVenda.h"

#include "core/EmpresaStore.h"
#include "platform/DataSet.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/PecasEstacao.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/RowStatement.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"
#include "sale/ParametrosVenda.h"
#include "sale/Venda.h"

#include <QLocale>
#include <stdexcept>

namespace {

const QString kD48(48, u'-');

// Free text such as names and histories goes through here before it joins lines that carry print
// tags, so that its characters are not taken for tags.
QString E(const QString& t) { return TKvPosPrinter::EscaparTexto(t); }

// The same list form serves as SQL parameters, named without their colon, and as column values for
// a RowStatement.
kv::db::Params P(std::initializer_list<std::pair<const char*, QVariant>> l)
{
    kv::db::Params p;
    for (const auto& [k, v] : l)
        p.insert(QString::fromLatin1(k), v);
    return p;
}

// The CF_DESPESAS row of a withdrawal, supply or expense.
void inserirMovimento(kv::db::Connection& c, const TMovimentoCaixa& m, int empresa)
{
    // The caller must have drawn m.ID already and holds the transaction; nothing is committed
    // here.
    kv::db::RowStatement(QStringLiteral("CF_DESPESAS"))
        .set(P({{"ID", m.ID}, {"ID_CAIXA", m.ID_CAIXA}, {"DATA", m.DATA}, {"VALOR", m.VALOR}, {"HISTORICO", m.HISTORICO},
                {"TIPO", m.TIPO}, {"ID_VENDEDOR", m.ID_VENDEDOR}, {"ID_CONTRIBUINTE", empresa}}))
        .insert(c);
}

} // namespace

// Refuses with an exception when no printer object exists, before any setting is touched.
void TImpressoraCaixa::Imprimir(const QStringList& linhas) const
{
    if (!KvECF1)
        throw std::runtime_error("Impressora não configurada");
    TKvPosPrinter* pos = KvECF1->PosPrinter();
    // The report is printed with a spacing of 2 between receipts, and 5 is set afterwards whatever
    // the value was before. A device without a PosPrinter prints without this adjustment.
    if (pos)
        pos->LinhasEntreCupons = 2;
    KvECF1->ImprimirRelatorio(linhas, 1, true, true);
    if (pos)
        pos->LinhasEntreCupons = 5;
}

TCaixaVenda::TCaixaVenda(kv::db::Connection& loja, TServicosLoja& servicos, const TValoresEstacao& valores,
                         const kv::DataSet& contribuinte, const TParametrosVenda& p)
    : loja_(loja)
    , servicos_(servicos)
    , valores_(valores)
    , contribuinte_(contribuinte)
    , p_(p)
{
}

// The four pointers are dereferenced at once, so pecas must be completely filled before a
// TCaixaVenda is built from it.
TCaixaVenda::TCaixaVenda(const TPecasEstacao& pecas, const TParametrosVenda& p)
    : TCaixaVenda(*pecas.loja, *pecas.servicos, *pecas.valores, *pecas.contribuinte, p)
{
}

int TCaixaVenda::Empresa() const { return IdEmpresa(contribuinte_); }

// Writes nothing itself: it hands the table's name to the optional AntesDeGravar hook just before
// the write. An exception thrown by the hook keeps the following statement from running, and
// inside a transaction the commit is not reached.
void TCaixaVenda::gravar(const QString& tabela)
{
    if (AntesDeGravar)
        AntesDeGravar(tabela);
}

// An open shift is reported before the rule of one shift per day is looked at. The answer holds
// only for the moment of the call, which is why GravarAbertura asks again once it has locked the
// operator's row.
TCaixaVenda::TAbertura TCaixaVenda::PodeAbrir(int u)
{
    if (servicos_.GetCaixaAberto(u) > 0 || servicos_.GetCaixaAbertoDia(u) > 0)
        return caJaAberto;
    // Counts the operator's shifts on the fiscal day whether they are open or closed, so a shift
    // closed this morning still blocks a second one. The query runs only when TurnoDia is set.
    if (p_.TurnoDia
        && loja_.scalar(QStringLiteral("select count(*) from CAIXA where ID_USUARIO = :u and DATA = :d"),
                              P({{"u", u}, {"d", valores_.vDataECF}}))
                   .toInt()
               > 0)
        return caTurnoDia;
    return caPermitida;
}

// An opening that is allowed has no message and gives an empty string.
QString TCaixaVenda::MensagemAbertura(TAbertura a)
{
    switch (a) {
    case caJaAberto: return QStringLiteral("Já existe um caixa aberto!");
    case caTurnoDia:
        return QStringLiteral("Não é permitido abrir mais de um turno do mesmo operador no dia! Favor Mudar Usuário");
    case caPermitida: break;
    }
    return {};
}

// Reads the Brazilian form without thousands separators: "1234,56" gives 1234.56, while "1.234,56"
// is rejected and gives 0. Empty or unreadable text also becomes 0, so the caller cannot tell it
// from a typed zero.
double TCaixaVenda::LerSaldoInicial(const QString& texto)
{
    QLocale br(QLocale::Portuguese, QLocale::Brazil);
    br.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = br.toDouble(texto.trimmed(), &ok);
    return ok ? v : 0;
}

// Returns the new shift's ID with caPermitida, or the reason for the refusal with 0. A negative
// balance throws before the database is touched.
std::pair<TCaixaVenda::TAbertura, int> TCaixaVenda::GravarAbertura(int u, double saldoInicial)
{
    if (saldoInicial < 0)
        throw std::invalid_argument("saldo inicial negativo");
    kv::db::Connection& c = loja_;
    servicos_.AtualizaDataHora();
    const QDateTime hora = servicos_.sqlHoraHoje;
    kv::db::Transaction t(c);
    // Holds the operator's row until the commit: a second station of the
    // same operator waits here and then sees this shift.
    c.execute(QStringLiteral("update USUARIO set ID_PERFIL = ID_PERFIL where ID = :u"), P({{"u", u}}));
    // Has to come after the update above: checked earlier, two stations could both find no open
    // shift and both insert one.
    const TAbertura a = PodeAbrir(u);
    if (a != caPermitida)
        return {a, 0};
    gravar(QStringLiteral("CAIXA"));
    kv::db::RowStatement(QStringLiteral("CAIXA"))
        .set(P({{"ID_USUARIO", u}, {"DATA", valores_.vDataECF}, {"HORA", hora}, {"SALDO_INICIAL", saldoInicial},
                {"ID_CONTRIBUINTE", Empresa()}}))
        .insert(c);
    // Must be read right after the insert, before leiturasPosto inserts rows of its own on the
    // same connection.
    const int id = int(c.lastIdentity(QStringLiteral("CAIXA"), QStringLiteral("ID")));
    // Runs before the commit, so a failure in a nozzle or tank row does not leave a committed
    // shift without its readings.
    if (p_.TipoAtividade == 2)
        leiturasPosto(id, u);
    t.commit();
    return {caPermitida, id};
}

// The PrecoBico hook, when set, replaces the whole lookup. Otherwise the nozzle's price table
// decides, and a nozzle without one takes the product's sale price. An unknown nozzle gives 0.
double TCaixaVenda::precoBico(const QString& nrbico)
{
    if (PrecoBico)
        return PrecoBico(nrbico);
    const auto b = loja_.rows(QStringLiteral("select CODIGO, TABELA_PRECO from BICOS where NRBICO = :b"),
                                    P({{"b", nrbico}}));
    if (b.empty())
        return 0;
    // A TABELA_PRECO of "3" reads the product's VALOR in table 3 and a blank one uses VALOR_VENDA.
    // Text that is not a number gives 0 and does not fall back to the sale price.
    const QString tabela = b.front().value(1).toString().trimmed();
    if (!tabela.isEmpty()) {
        bool ok = false;
        const int idTabela = tabela.toInt(&ok);
        if (!ok)
            return 0;
        return loja_
            .scalar(QStringLiteral("select VALOR from TABELA_PRECO_PROD where ID_PRODUTO = :p and ID_TABELA = :t"),
                    P({{"p", b.front().value(0)}, {"t", idTabela}}))
            .toDouble();
    }
    return loja_.scalar(QStringLiteral("select VALOR_VENDA from PRODUTOS where ID = :p"), P({{"p", b.front().value(0)}}))
        .toDouble();
}

// n is the shift just inserted and u its operator. Nozzles and tanks get their opening rows first;
// the last loop then reads the tank rows back and updates them, so it depends on the inserts
// before it.
void TCaixaVenda::leiturasPosto(int n, int u)
{
    kv::db::Connection& c = loja_;
    const QDate data = valores_.vDataECF;
    const int empresa = Empresa();

    // Nozzles: the opening reading continues the last closed reading.
    const QString anteriorGeral = QStringLiteral(
        "select B.EI, B.EF from CAIXA_BICOS B join CAIXA C on B.ID_CAIXA = C.ID "
        "where B.NRBICO = :NRBICO and B.NRTANQUE = :NRTANQUE and B.NRBOMBA = :NRBOMBA and B.EF > 0 "
        "and B.DATA <= :DATA and C.ID <> :ID_NOVO and B.ID_CAIXA = (select max(X.ID_CAIXA) from CAIXA_BICOS X "
        "where X.DATA <= :DATA2 and X.ID_CAIXA < :ID_NOVO2)");
    // The same search limited to the operator's own shifts. In both statements the inner select
    // picks the latest shift without looking at EF, so when that shift has no closing reading the
    // result is empty; an older shift is not used instead.
    const QString anteriorUsuario = QStringLiteral(
        "select B.EI, B.EF from CAIXA_BICOS B join CAIXA C on B.ID_CAIXA = C.ID "
        "where B.NRBICO = :NRBICO and B.NRTANQUE = :NRTANQUE and B.NRBOMBA = :NRBOMBA and C.ID_USUARIO = :ID_USUARIO "
        "and B.EF > 0 and B.DATA <= :DATA and B.ID_CAIXA in (select max(X.ID_CAIXA) from CAIXA_BICOS X "
        "join CAIXA Y on Y.ID = X.ID_CAIXA where X.DATA <= :DATA2 and X.ID_CAIXA <> :ID_NOVO2 and Y.ID_USUARIO = :ID_USUARIO2)");
    const auto bicos = c.rows(QStringLiteral("select NRBICO, NRTANQUE, NRBOMBA from BICOS where ID_CONTRIBUINTE = :e "
                                             "order by NRBICO"),
                              P({{"e", empresa}}));
    for (const QSqlRecord& b : bicos) {
        const QString nrbico = b.value(0).toString();
        double ei = 0;
        // With AbastecPendente set no earlier reading is looked up and the nozzle opens at 0.
        if (!p_.AbastecPendente) {
            kv::db::Params pa = P({{"NRBICO", nrbico}, {"NRTANQUE", b.value(1)}, {"NRBOMBA", b.value(2)},
                                   {"DATA", data}, {"DATA2", data}, {"ID_NOVO2", n}});
            // The two statements name different parameters, so just those of the chosen one are
            // added. EncerranteUsuario set continues from the latest shift of any operator; unset,
            // from this operator's own.
            if (p_.EncerranteUsuario)
                pa.insert(QStringLiteral("ID_NOVO"), n);
            else {
                pa.insert(QStringLiteral("ID_USUARIO"), u);
                pa.insert(QStringLiteral("ID_USUARIO2"), u);
            }
            const auto ant = c.rows(p_.EncerranteUsuario ? anteriorGeral : anteriorUsuario, pa);
            const double eiAnt = ant.empty() ? 0 : ant.front().value(0).toDouble();
            const double efAnt = ant.empty() ? 0 : ant.front().value(1).toDouble();
            if (efAnt != 0) {
                ei = efAnt;
            } else {
                // Without a closing reading the highest ENCERRANTE already tied to a shift is
                // used: 15230.4 in the history opens the nozzle at 15230.4, and with no history it
                // opens at 0.
                const double hist = c.scalar(QStringLiteral("select max(ENCERRANTE) from BICOSABASTHIST where NRBICO = :b "
                                                            "and ID_CAIXA is not null"),
                                             P({{"b", nrbico}}))
                                        .toDouble();
                ei = hist != 0 ? hist : eiAnt;
            }
        }
        gravar(QStringLiteral("CAIXA_BICOS"));
        // PRECO keeps the nozzle's price as it stands at opening. EF is not set here, and the
        // searches above skip a row until its EF is above zero.
        kv::db::RowStatement(QStringLiteral("CAIXA_BICOS"))
            .set(P({{"DATA", data}, {"ID_CAIXA", n}, {"NRBICO", nrbico}, {"NRTANQUE", b.value(1)}, {"NRBOMBA", b.value(2)},
                    {"PRECO", precoBico(nrbico)}, {"EI", ei}, {"ID_CONTRIBUINTE", empresa}}))
            .insert(c);
    }

    // Tanks: one row per tank number, whatever its case in the register.
    const auto tanques = c.rows(QStringLiteral("select NRTANQUE from TANQUES where ID_CONTRIBUINTE = :e order by NRTANQUE"),
                                P({{"e", empresa}}));
    // "T1" and "t1" count as one tank and the first in order gets the row. The query below
    // compares in upper case for the same reason; otherwise a change of case would lose the
    // previous stock.
    QStringList feitos;
    for (const QSqlRecord& t : tanques) {
        const QString nr = t.value(0).toString();
        if (feitos.contains(nr, Qt::CaseInsensitive))
            continue;
        feitos << nr;
        // Takes the measured stock of the latest other shift that has a row for this tank, which
        // need not be the latest shift of all. A tank without an earlier row starts at 0.
        const double qtdA =
            c.scalar(QStringLiteral("select T.QTD_FISICO from CAIXA_TANQUES T where upper(T.NRTANQUE) = upper(:t) and "
                                    "T.ID_CAIXA = (select max(C.ID) from CAIXA C join CAIXA_TANQUES X on X.ID_CAIXA = C.ID "
                                    "where C.DATA <= :d and C.ID <> :n and upper(X.NRTANQUE) = upper(:t2))"),
                     P({{"t", nr}, {"t2", nr}, {"d", data}, {"n", n}}))
                .toDouble();
        gravar(QStringLiteral("CAIXA_TANQUES"));
        kv::db::RowStatement(QStringLiteral("CAIXA_TANQUES"))
            .set(P({{"ID_CAIXA", n}, {"DATA", data}, {"NRTANQUE", nr}, {"QTD_A", qtdA}}))
            .insert(c);
    }

    // Sales already booked to the new shift, and the derived stock columns.
    const auto linhas = c.rows(QStringLiteral("select ID, NRTANQUE, QTD_A, QTD_FISICO, ENTRADA from CAIXA_TANQUES "
                                              "where ID_CAIXA = :n"),
                               P({{"n", n}}));
    for (const QSqlRecord& r : linhas) {
        // A sum without grouping returns one row even when nothing matches, and coalesce makes it
        // 0, so front can be read without a test. A null CUPOM is counted; 'F' is left out.
        const auto soma = c.rows(
            QStringLiteral("select coalesce(sum(H.TOTAL_LITROS_AJUSTADO), 0), coalesce(sum(H.TOTAL_LIQUIDO), 0) "
                           "from BICOSABASTHIST H join BICOS B on B.NRBICO = H.NRBICO and B.ID_CONTRIBUINTE = :e "
                           "where B.NRTANQUE = :t and coalesce(H.CUPOM, '') <> 'F' and H.ID_CAIXA = :n"),
            P({{"e", empresa}, {"t", r.value(1)}, {"n", n}}));
        const double vendas = soma.front().value(0).toDouble();
        const double valor = soma.front().value(1).toDouble();
        // With QTD_A 5000, sales of 300 and ENTRADA 1000, QTD_F is 5700. A QTD_FISICO of 5690 then
        // gives PERDAS of -10, so a shortage is negative. Null columns count as 0.
        const double qtdF = r.value(2).toDouble() - vendas + r.value(4).toDouble();
        const double perdas = r.value(3).toDouble() - qtdF;
        // The column in the name lets the hook tell this update from the insert into the same
        // table above.
        gravar(QStringLiteral("CAIXA_TANQUES.VENDAS"));
        kv::db::RowStatement(QStringLiteral("CAIXA_TANQUES"))
            .set(P({{"VENDAS", vendas}, {"VENDASVALOR", valor}, {"QTD_F", qtdF}, {"PERDAS", perdas}}))
            .where(QStringLiteral("ID"), r.value(0))
            .update(c);
    }
}

// A negative amount throws before anything is read or written; zero is accepted. forma is stored
// in HISTORICO, where ComprovanteSangria finds it again for its "Forma" line.
TMovimentoCaixa TCaixaVenda::GravarSangria(int usuario, const QString& forma, double valor, int vendedor)
{
    if (valor < 0)
        throw std::invalid_argument("valor negativo");
    kv::db::Connection& c = loja_;
    TMovimentoCaixa m;
    m.ID_CAIXA = servicos_.GetCaixaAbertoDia(usuario);
    servicos_.AtualizaDataHora();
    // The full server date and time is kept here, unlike GravarDespesa, which joins the fiscal day
    // to the server's time.
    m.DATA = servicos_.sqlHoraHoje;
    // The amount is put through Centavos before it is stored, and the returned record carries that
    // same value to the receipt.
    m.VALOR = TVenda::Centavos(valor);
    m.HISTORICO = forma;
    m.TIPO = QStringLiteral("SANGRIA");
    m.ID_VENDEDOR = vendedor;
    // The key is drawn inside the transaction: a row that fails takes its key back.
    kv::db::Transaction t(c);
    m.ID = servicos_.CreateID(QStringLiteral("CF_DESPESAS"));
    gravar(QStringLiteral("CF_DESPESAS"));
    inserirMovimento(c, m, Empresa());
    t.commit();
    return m;
}

// Serves supplies as well as expenses: tipo is stored as given, and ComprovanteDespesa later looks
// for "SUPRIMENTO" in it.
TMovimentoCaixa TCaixaVenda::GravarDespesa(const QString& tipo, const TEntradaDespesa& e, int vendedor, int usuario,
                                           const QString& nomeUsuario)
{
    if (e.Valor < 0)
        throw std::invalid_argument("valor negativo");
    kv::db::Connection& c = loja_;
    TMovimentoCaixa m;
    m.ID_CAIXA = servicos_.GetCaixaAbertoDia(usuario);
    // The fiscal day with the server's time of the entry: two expenses of a
    // day stay apart in the till's list and report.
    servicos_.AtualizaDataHora();
    m.DATA = QDateTime(valores_.vDataECF, servicos_.sqlHoraHoje.time());
    m.VALOR = TVenda::Centavos(e.Valor);
    // Cut to 100 characters in the record itself, so the receipt shows the text as it was stored.
    m.HISTORICO = e.Historico.left(100);
    m.TIPO = tipo;
    m.ID_VENDEDOR = vendedor;
    // Covers the receivable and the movement together, so a client is not charged for an expense
    // that failed to be written.
    kv::db::Transaction t(c);
    if (e.Cliente > 0) {
        // Only a receivable that is written takes a key.
        const int handle = servicos_.CreateID(QStringLiteral("TNOTADUPLICATA"));
        // Due date and sale date are both this moment of the application's clock, so the
        // receivable falls due at once; neither uses the fiscal day. SALDO starts equal to NVALOR
        // because nothing has been paid yet.
        const QDateTime agora = kv::clock().now();
        gravar(QStringLiteral("TNOTADUPLICATA"));
        kv::db::RowStatement(QStringLiteral("TNOTADUPLICATA"))
            .set(P({{"HANDLE", handle}, {"TNOTA", 0}, {"CNUMERO", QStringLiteral("1")}, {"DVENCIMENTO", agora},
                    {"DATA_VENDA", agora}, {"NVALOR", m.VALOR}, {"SALDO", m.VALOR}, {"TBANCO", 0},
                    {"IMPRESSAO", QVariant()}, {"COD_PLANO", QVariant()}, {"FK_CLIENTE", e.Cliente},
                    {"TIPO", QStringLiteral("V")}, {"IDUSUARIO", usuario}, {"NOMEUSUARIO", nomeUsuario},
                    {"NUMEROCAIXA", m.ID_CAIXA}, {"N_CUPOM", QVariant()}, {"SERIAL", valores_.FSerie},
                    {"VALE", QStringLiteral("EMPRESTIMO FRENTISTA")}, {"JUROS", 0}, {"MULTA", 0},
                    {"ID_CONTRIBUINTE", Empresa()}}))
            .insert(c);
    }
    m.ID = servicos_.CreateID(QStringLiteral("CF_DESPESAS"));
    gravar(QStringLiteral("CF_DESPESAS"));
    inserirMovimento(c, m, Empresa());
    t.commit();
    return m;
}

// Each pair holds the client's ID and name, sorted by name. A client with a null INATIVO is
// listed; one whose TIPO_CAD is outside the four values is not.
std::vector<std::pair<int, QString>> TCaixaVenda::ClientesDespesa()
{
    std::vector<std::pair<int, QString>> r;
    for (const QSqlRecord& c : loja_.rows(
             QStringLiteral("select ID, RAZAOSOCIAL from CLIENTES where coalesce(INATIVO, 'N') <> 'S' "
                            "and TIPO_CAD in (1, 4, 5, 7) order by RAZAOSOCIAL")))
        r.emplace_back(c.value(0).toInt(), c.value(1).toString());
    return r;
}

// The inner join leaves out a seller who has no VENDEDOR_EMPRESA row for this company, even an
// active one. The dataset stays open for the caller.
void TCaixaVenda::AbrirVendedores(kv::DataSet& ds)
{
    ds.open(loja_,
             QStringLiteral("select V.NOME, V.ID, V.SENHA from VENDEDOR V join VENDEDOR_EMPRESA E on E.ID_VENDEDOR = V.ID "
                            "where E.ID_CONTRIBUINTE = :empresa and coalesce(V.INATIVO, 'N') <> 'S' order by V.NOME"),
             {{QStringLiteral("empresa"), Empresa()}});
}

// Builds one copy per call: via 1 is the envelope's and any other value gives the seller's. The
// header is copied, so the caller's list can be used again for the second copy.
QStringList TCaixaVenda::ComprovanteSangria(const QStringList& cabecalho, const TMovimentoCaixa& m,
                                            const QString& textoVendedor, int via)
{
    QStringList l = cabecalho;
    l << QString() << kD48 << QStringLiteral("<n>                   SANGRIA</n>")
      << (via == 1 ? QStringLiteral("<n>               1ª VIA ENVELOPE</n>")
                   : QStringLiteral("<n>               2ª VIA VENDEDOR</n>"))
      << kD48 << QString()
      << QStringLiteral("Emissão: ") + m.DATA.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))
      << (via == 1 ? QStringLiteral("Caixa Nº:") : QStringLiteral("Caixa Nº: ")) + QString::number(m.ID_CAIXA);
    // A blank seller adds no line at all, so the receipt has no empty gap there.
    if (!textoVendedor.trimmed().isEmpty())
        l << E(textoVendedor);
    l << QStringLiteral("<e><n>Valor: ") + kv::formatMoney(m.VALOR) + QStringLiteral("</e></n>")
      << QStringLiteral("<e><n>Forma: ") + E(m.HISTORICO) + QStringLiteral("</e></n>") << QString() << kD48
      << QString();
    // The seller's copy ends with two more blank lines than the envelope's.
    if (via != 1)
        l << QString() << QString();
    return l;
}

// The time printed is emissao as passed in, not m.DATA, so the caller decides which moment the
// paper shows.
QStringList TCaixaVenda::ComprovanteDespesa(const QStringList& cabecalho, const TMovimentoCaixa& m,
                                            const QDateTime& emissao, const QString& textoVendedor,
                                            const QString& nomeCliente)
{
    // The comparison is exact: any other TIPO, even in another case, is printed as an expense.
    const bool suprimento = m.TIPO == QLatin1String("SUPRIMENTO");
    QStringList l = cabecalho;
    l << QString() << kD48
      << (suprimento ? QStringLiteral("           LANCAMENTO DE SUPRIMENTO")
                     : QStringLiteral("            LANCAMENTO DE DESPESA"))
      << kD48 << QString() << QStringLiteral("Emissão: ") + emissao.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))
      << QStringLiteral("Caixa Nº:") + QString::number(m.ID_CAIXA);
    if (!textoVendedor.trimmed().isEmpty())
        l << E(textoVendedor);
    l << QStringLiteral("VALOR ") + kv::formatMoney(m.VALOR) << QString() << kD48 << QString()
      << QStringLiteral("REFERENTE A: ") + E(m.HISTORICO) << QString();
    // A supply does not name a client even when one is passed; an expense does so only when the
    // name is not empty.
    if (!suprimento && !nomeCliente.isEmpty())
        l << QStringLiteral("CLIENTE: ") + E(nomeCliente) << QString();
    l << kD48 << QString() << QString() << QString();
    return l;
}

namespace kv::venda {
namespace {
// One pointer for the whole program, null until something is registered. It is not owned: the
// registered object must outlive its use or be withdrawn by registering null.
IMovimentosCaixa* movimentos_ = nullptr;
}
// A later registration replaces the earlier one without deleting it.
void registrarMovimentosCaixa(IMovimentosCaixa* s) { movimentos_ = s; }
// Callers have to test the result for null before using it.
IMovimentosCaixa* movimentosCaixa() { return movimentos_; }
} // namespace kv::venda

// Lists shifts with the operator's name; the two filters are optional and combine when both are
// given. With neither, every shift whose operator still exists in USUARIO is read.
void TCaixaVenda::Consultar(kv::db::Connection& loja, kv::DataSet& destino,
                            std::optional<std::pair<QDate, QDate>> datas, std::optional<std::pair<int, int>> numeros)
{
    // The condition 1 = 1 lets each filter below begin with "and", whether or not another one
    // precedes it.
    QString sql = QStringLiteral(
        "select CAIXA.*, USUARIO.NOMEUSUARIO from CAIXA join USUARIO on CAIXA.ID_USUARIO = USUARIO.ID where 1 = 1");
    QVariantMap p;
    if (datas) {
        sql += QStringLiteral(" and CAIXA.DATA between :D1 and :D2");
        p.insert(QStringLiteral("D1"), datas->first);
        p.insert(QStringLiteral("D2"), datas->second);
    }
    // Both ends are included: 10 and 20 give shifts 10 to 20. A pair in reverse order finds
    // nothing, since between expects the lower value first; the same goes for the dates.
    if (numeros) {
        sql += QStringLiteral(" and CAIXA.ID between :N1 and :N2");
        p.insert(QStringLiteral("N1"), numeros->first);
        p.insert(QStringLiteral("N2"), numeros->second);
    }
    sql += QStringLiteral(" order by CAIXA.DATA, USUARIO.NOMEUSUARIO");
    destino.open(loja, sql, p);
}
