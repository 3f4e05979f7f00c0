/*
 * Keeps a sale's coupon in the store: one header row in CF_CUPOM and, under the same COO and
 * SERIAL, its lines in CF_CUPOM_ITEM. Opening a coupon comes first: it settles the customer, draws
 * the number and inserts the header with zero totals. Saving the items comes later and needs that
 * header, because it only updates the totals there. A customer known before the header exists
 * waits in memory and goes in with the insert. Station settings come through optional callbacks,
 * and the customer and payment screens through process-wide registrations that may be null.
 */
#include "sale/CupomVenda.h"

#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "sale/Venda.h"

#include <QSqlRecord>
#include <cmath>

namespace {
// Not owned here: whoever registers an object must keep it alive or register nullptr before
// destroying it. A later registration replaces the earlier one.
IIdentificaCliente* g_cliente = nullptr;
IPagamentoVenda* g_pagamento = nullptr;

} // namespace

void kv::venda::registrarIdentificaCliente(IIdentificaCliente* c) { g_cliente = c; }
void kv::venda::registrarPagamento(IPagamentoVenda* p) { g_pagamento = p; }
IIdentificaCliente* kv::venda::identificaCliente() { return g_cliente; }
IPagamentoVenda* kv::venda::pagamento() { return g_pagamento; }

QString TCupomVenda::MarcaPorModelo(int modelo)
{
    // Model order of the receipt printer component.
    static const char* const marcas[] = {"TEXTO",     "EPSON",  "BEMATECH", "DARUMA",   "VOX",    "DIEBOLD", "ELGIN",
                                         "CUSTOMPOS", "POSSTAR", "ZJIANG",  "GPRINTER", "DATECS", nullptr,   "EXTERNO"};
    // The list has a hole at index 12, so the null test matters as much as the range test. Model 0
    // gives TEXTO, while -1, 12 and 14 all give a null string.
    if (modelo < 0 || modelo >= int(std::size(marcas)) || !marcas[modelo])
        return {};
    return QString::fromLatin1(marcas[modelo]);
}

int TCupomVenda::Empresa() const { return estacao_.Empresa ? estacao_.Empresa() : 0; }

QVariant TCupomVenda::terminal(const char* coluna) const
{
    // Without the callback the result is an invalid QVariant, which the coupon row then stores as
    // 0 or as an empty string, depending on the conversion used there.
    return estacao_.ECF ? estacao_.ECF(QString::fromLatin1(coluna)) : QVariant();
}

// Station serial; an empty one is still a value of the key.
QString TCupomVenda::serie() const
{
    // Qt SQL binds a null QString as NULL, and SERIAL = NULL matches no row, so null is turned
    // into a non-null string. Every key in this code must take the serial from here, or lookups
    // and inserts would disagree.
    const QString s = estacao_.Serial ? estacao_.Serial() : QString();
    return s.isNull() ? QStringLiteral("") : s;
}

kv::db::Params TCupomVenda::ParametrosCliente(const TDadosCliente& c) const
{
    // For an empty customer only the document and the name are replaced; the other fields go
    // through as they are. The keys are column names shared by the header's insert and its update,
    // so a column added here reaches both. A CODMUN that is not a number becomes 0.
    const bool consumidor = c.Vazio();
    return {{QStringLiteral("ID_CLIENTE"), c.ID_CLIENTE},
            {QStringLiteral("CPF_CNPJ"), consumidor ? QStringLiteral("00000000000") : c.CPF_CNPJ},
            {QStringLiteral("NOME"), consumidor ? QStringLiteral("CONSUMIDOR") : c.NOME},
            {QStringLiteral("ENDERECO"), c.ENDERECO},
            {QStringLiteral("NUMERO"), c.NUMERO},
            {QStringLiteral("COMPLEMENTO"), c.COMPLEMENTO},
            {QStringLiteral("BAIRRO"), c.BAIRRO},
            {QStringLiteral("CEP"), c.CEP},
            {QStringLiteral("UF"), c.UF},
            {QStringLiteral("CIDADE"), c.CIDADE},
            {QStringLiteral("CODMUN"), c.CODMUN.trimmed().toInt()},
            {QStringLiteral("PLACA"), TExec::RemoveCaractesresEspeciais(c.PLACA)},
            {QStringLiteral("HODOMETRO"), c.HODOMETRO}};
}

void TCupomVenda::AtualizarCliente(const TDadosCliente& c)
{
    // Overwrites all the customer columns, so a field left blank in the new data also blanks the
    // stored one.
    kv::db::RowStatement(QStringLiteral("CF_CUPOM"))
        .set(ParametrosCliente(c))
        .where(QStringLiteral("COO"), venda_.FCupom)
        .where(QStringLiteral("SERIAL"), serie())
        .update(loja_);
}

void TCupomVenda::DefinirCliente(const TDadosCliente& c)
{
    // With no coupon number yet there is no row to update; the data is held until the header
    // insert commits.
    if (venda_.FCupom > 0)
        AtualizarCliente(c);
    else
        clienteConfirmado_ = c;
}

bool TCupomVenda::AbreCupom(bool vConsumidor, bool vRz)
{
    if (estacao_.AtualizarDataECF)
        estacao_.AtualizarDataECF();
    // vRz skips the till check. A refusal returns before the customer or the sale's amounts are
    // touched.
    if (!vRz && caixa() < 1) {
        TExec::ShowMess(QStringLiteral("Favor abrir um caixa!"), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessAviso);
        if (OnEstadoECF)
            OnEstadoECF();
        return false;
    }
    IIdentificaCliente* cli = kv::venda::identificaCliente();
    if (vConsumidor && cli) {
        if (cli->Identificar()) {
            // Copied before the fields are cleared further down, so the data outlives the screen's
            // own state.
            const TDadosCliente dados = cli->Dados();
            // A number above 0 does not prove that the header was written, so the row itself is
            // looked up. Updating a missing row would lose the customer.
            const bool existe = venda_.FCupom > 0 &&
                                loja_.scalar(QStringLiteral("select COO from CF_CUPOM where COO = :coo and SERIAL = :serial"),
                                             {{QStringLiteral("coo"), venda_.FCupom},
                                              {QStringLiteral("serial"), serie()}})
                                    .isValid();
            if (existe)
                AtualizarCliente(dados);
            else
                clienteConfirmado_ = dados; // goes into the row opened below
            if (IPagamentoVenda* pag = kv::venda::pagamento()) {
                // The sign picks the direction and the amount is passed on as positive: 2.50
                // becomes a surcharge of 2.50, -2.50 a discount of 2.50, and 0 does nothing.
                const double dif = pag->RetornaDescontoAcrescimo(dados.ID_CLIENTE);
                if (dif > 0)
                    pag->GeraAcrescimo(kv::formatMoney(dif), QStringLiteral("$"), 1);
                else if (dif < 0)
                    pag->GeraDesconto(kv::formatMoney(std::fabs(dif)), QStringLiteral("$"), 1);
            }
        }
        cli->LimparCampos();
    }
    if (cli && cli->Dados().Vazio())
        cli->LimparCampos();
    venda_.vDescontoItem = 0;
    venda_.vAcrescimoItem = 0;
    // A failed write leaves here as EItemRecusado, not as a false result, so callers have to
    // handle both.
    SalvarVendaCF();
    return true;
}

void TCupomVenda::SalvarVendaCF()
{
    kv::DataSet& itens = *venda_.cdsItem;
    // The number is read again from the item list, replacing whatever FCupom held; an empty list
    // gives 0 and therefore a new coupon.
    venda_.FCupom = itens.isEmpty() ? 0 : itens.value(QStringLiteral("CUPOM")).toInt();
    const QString serial = serie();
    // Makes repeated calls harmless once the list carries a saved number: the existing header is
    // kept and no number is drawn. If the row is missing, a fresh number replaces the old one.
    if (venda_.FCupom > 0 &&
        loja_.scalar(QStringLiteral("select COO from CF_CUPOM where COO = :coo and SERIAL = :serial"),
                     {{QStringLiteral("coo"), venda_.FCupom}, {QStringLiteral("serial"), serial}})
            .isValid())
        return;

    // A customer confirmed earlier wins over what the identification screen holds now; with
    // neither, the default record is used.
    TDadosCliente cliente;
    if (clienteConfirmado_)
        cliente = *clienteConfirmado_;
    else if (IIdentificaCliente* cli = kv::venda::identificaCliente())
        cliente = cli->Dados();
    try {
        // The number is drawn and used in one step: a row that cannot be
        // written gives its number back, and no other station can draw it.
        kv::db::Transaction t(loja_);
        const int empresa = Empresa();
        const qint64 numero = loja_.advanceCounter(QStringLiteral("CONTRIBUINTE"), QStringLiteral("ID"),
                                                   QStringLiteral("SEQ_CUPOM"), QString::number(empresa));
        // Thrown inside the transaction, so nothing of this attempt stays in the store.
        if (numero < 1)
            throw std::runtime_error("a empresa não está cadastrada (CONTRIBUINTE)");
        // Date and time come from the database, so stations sharing it stamp coupons by one clock.
        // The local clock only fills in a value that comes back invalid.
        const auto agora = loja_.rows(QStringLiteral("select ") + loja_.sqlToday() + QStringLiteral(" as D, ") +
                                      loja_.sqlNow() + QStringLiteral(" as H"));
        QDate data = agora.empty() ? QDate() : agora.front().value(0).toDate();
        QDateTime hora = agora.empty() ? QDateTime() : agora.front().value(1).toDateTime();
        if (!data.isValid())
            data = kv::clock().now().date();
        if (!hora.isValid())
            hora = kv::clock().now();
        kv::db::RowStatement(QStringLiteral("CF_CUPOM"))
            .set(QStringLiteral("COO"), numero)
            .set(QStringLiteral("SERIAL"), serial)
            .set(QStringLiteral("ID_CONTRIBUINTE"), empresa)
            .set(QStringLiteral("DATA_MOVIMENTO"), data)
            .set(QStringLiteral("DATAHORA"), hora)
            .set(QStringLiteral("DATASAIDA"), hora)
            .set(ParametrosCliente(cliente))
            .set(QStringLiteral("ECF_TIPO"), terminal("TIPO").toString())
            .set(QStringLiteral("ECF_MARCA"), MarcaImpressora)
            .set(QStringLiteral("ECF_MODELO"), QStringLiteral("NÃO FISCAL"))
            .set(QStringLiteral("CCF"), QStringLiteral("1"))
            .set(QStringLiteral("ECF_CAIXA"), terminal("ECF_CAIXA").toInt())
            .set(QStringLiteral("ECF_LOJA"), terminal("ECF_LOJA").toString())
            .set(QStringLiteral("VALOR"), 0)
            .set(QStringLiteral("DESCONTO"), 0)
            .set(QStringLiteral("ACRESCIMO"), 0)
            .set(QStringLiteral("VALOR_LIQUIDO"), 0)
            .set(QStringLiteral("ID_CAIXA"), caixa())
            .set(QStringLiteral("CANCELADO"), QStringLiteral("N"))
            .set(QStringLiteral("NAOFISCAL"), NAOFISCAL ? QStringLiteral("S") : QStringLiteral("N"))
            .set(QStringLiteral("STATUS"), QStringLiteral(""))
            .insert(loja_);
        t.commit();
        // Memory changes only after the commit. If the insert fails, the confirmed customer is
        // still held for the next attempt.
        venda_.FCupom = int(numero);
        clienteConfirmado_.reset();
    } catch (const std::exception& e) {
        TExec::ShowMess(QStringLiteral("Erro ao salvar cupom ") + QString::fromUtf8(e.what()), QStringLiteral("Erro"),
                        {QStringLiteral("OK")}, TExec::MessError);
        // The operator has already been told; the exception stops the caller from going on without
        // a header.
        throw EItemRecusado(e.what());
    }
}

void TCupomVenda::MarcarAbastecimento(const QString& seqAbast, double desconto, double acrescimo, double liquido)
{
    // Blank or non-numeric text throws before either table is touched. In SalvarItens that makes
    // the whole item fail, not just its fueling mark.
    bool ok = false;
    const int id = seqAbast.trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error(QStringLiteral("abastecimento inválido: %1").arg(seqAbast).toStdString());
    for (const char* tabela : {"BICOSABAST", "BICOSABASTHIST"})
        kv::db::RowStatement(QString::fromLatin1(tabela))
            .set(QStringLiteral("CUPOM"), seqAbast)
            .set(QStringLiteral("DESCONTO"), desconto)
            .set(QStringLiteral("ACRESCIMO"), acrescimo)
            .set(QStringLiteral("TOTAL_LIQUIDO"), liquido)
            .where(QStringLiteral("ID"), id)
            .update(loja_);
}

// Only inserts, numbering from 1 on each call, and does not remove lines saved before. PararNoErro
// decides whether one bad item aborts everything or is reported and left out.
void TCupomVenda::SalvarItens()
{
    // Columns copied under the same name in the data set and the table. Those that change name or
    // type, such as ALIQUOTA to ALIQ, are set by hand in the loop.
    static const char* const campos[] = {
        "QTD",        "VALOR",       "DESCONTO",      "ACRESCIMO",      "VALOR_LIQ",     "VL_TOTAL_PROD", "UNIDADE",
        "STB",        "IAT",         "IPPT",          "ECF_CAIXA",      "ECF_LOJA",      "TANQUE",        "BOMBA",
        "BICO",       "EI",          "EF",            "IDF_CLIENTE",    "IDF_VENDEDOR",  "DESCRICAO",     "DESCRICAO_ADIC",
        "DATA_ABAST", "HORA_ABAST",  "SEQ_ABAST",     "ID_GRADE",       "SERIAL_PRODUTO", "CANCELADO",    "ID_CAIXA",
        "FLAG_AFERICAO", "DESCONTO_RAT", "ACRESCIMO_RAT", "QTD_I",      "QTD_F",         "VL_CUSTO"};
    const int cupom = venda_.FCupom;
    const QString serial = serie();
    const int empresa = Empresa();
    const kv::DataSet& ds = *venda_.cdsItem;
    int item = 1;
    double bruto = 0, desconto = 0, acrescimo = 0, liquido = 0;
    // Covers the lines, the fueling marks and the header totals together; an exception that
    // escapes leaves none of them stored.
    kv::db::Transaction todos(loja_);
    for (int i = 0; i < ds.recordCount(); ++i) {
        // Anything but N is skipped, a null flag included.
        if (ds.value(i, QStringLiteral("CANCELADO")).toString() != QLatin1String("N"))
            continue;
        const auto v = [&](const char* f) { return ds.value(i, QString::fromLatin1(f)); };
        try {
            // Alone, each item is a savepoint of its own; when one failure
            // stops everything the enclosing transaction is enough.
            std::optional<kv::db::Transaction> um;
            if (!PararNoErro)
                um.emplace(loja_);
            kv::db::RowStatement linha(QStringLiteral("CF_CUPOM_ITEM"));
            linha.set(QStringLiteral("COO"), cupom)
                .set(QStringLiteral("SERIAL"), serial)
                .set(QStringLiteral("ITEM"), item)
                .set(QStringLiteral("ID_CONTRIBUINTE"), empresa)
                .set(QStringLiteral("ID_DEPOSITO"), FDeposito)
                .set(QStringLiteral("ID_PRODUTO"), v("ID"))
                .set(QStringLiteral("ALIQ"), v("ALIQUOTA"))
                .set(QStringLiteral("ID_VENDEDOR"), v("ID_VENDEDOR").toString());
            for (const char* c : campos)
                linha.set(QString::fromLatin1(c), v(c));
            linha.insert(loja_);
            const QString seq = v("SEQ_ABAST").toString();
            if (!seq.trimmed().isEmpty())
                MarcarAbastecimento(seq, v("DESCONTO").toDouble() + v("DESCONTO_RAT").toDouble(),
                                    v("ACRESCIMO").toDouble() + v("ACRESCIMO_RAT").toDouble(), v("VALOR_LIQ").toDouble());
            if (um)
                um->commit();
            // Advanced only after the item is written, so stored numbers have no gaps: with three
            // rows and the second cancelled, the third is saved as ITEM 2. A failed item's number
            // goes to the next one.
            ++item;
            bruto += v("VL_TOTAL_PROD").toDouble();
            // Each line's own discount and its DESCONTO_RAT share are added: 1.00 + 0.25 and 0.50
            // + 0.25 give a header discount of 2.00. Items that failed never reach these sums.
            desconto += v("DESCONTO").toDouble() + v("DESCONTO_RAT").toDouble();
            acrescimo += v("ACRESCIMO").toDouble() + v("ACRESCIMO_RAT").toDouble();
            liquido += v("VALOR_LIQ").toDouble();
        } catch (const std::exception& e) {
            if (PararNoErro)
                throw std::runtime_error((QStringLiteral("Erro ao salvar item ") + v("ITEM").toString() +
                                          QStringLiteral(" do cupom: ") + QString::fromUtf8(e.what()))
                                             .toStdString());
            // Uses the row's own ITEM, which can differ from the number being stored. The loop
            // then goes on with the next row.
            TExec::ShowMess(QStringLiteral("Erro ao salvar item ") + v("ITEM").toString() + QStringLiteral(" do cupom: \r\n") +
                                QString::fromUtf8(e.what()),
                            QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
        }
    }
    // The coupon carries the totals of what was written.
    kv::db::RowStatement(QStringLiteral("CF_CUPOM"))
        .set(QStringLiteral("VALOR"), TVenda::Centavos(bruto))
        .set(QStringLiteral("DESCONTO"), TVenda::Centavos(desconto))
        .set(QStringLiteral("ACRESCIMO"), TVenda::Centavos(acrescimo))
        .set(QStringLiteral("VALOR_LIQUIDO"), TVenda::Centavos(liquido))
        .where(QStringLiteral("COO"), cupom)
        .where(QStringLiteral("SERIAL"), serial)
        .update(loja_);
    todos.commit();
}
