/*
 * Charges a sale to a customer's account and records who the customer is. PagarVale identifies the
 * customer, checks credit limit and overdue debt, asks for a release where needed, and only then
 * lets Aplicar write the identification to the coupon and apply the price table.
 * IdentificarCliente uses the same Aplicar without charging anything. The charge is returned as a
 * record for the caller and is not inserted here, so earlier charges of the same sale must be read
 * from the sale's own cdsDuplicatas. Screens and permissions are reached through hooks, many of
 * them optional.
 */
#include "payment/ValeVenda.h"

#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/Pagamento.h"
#include "sale/Venda.h"

#include <algorithm>
#include <cmath>

TLimiteVale CalculaLimiteVale(double limite, double aberto, double pendente, double valor)
{
    TLimiteVale r;
    // With limit 1000, open 700, pending 100 and a charge of 250, disponivel is 300 and restante
    // is -50. disponivel, the figure shown to the operator, leaves out the pending charges.
    r.disponivel = TPagamento::Centavos(limite - aberto);
    r.restante = TPagamento::Centavos(limite - (valor + aberto + pendente));
    return r;
}

int ProximaParcela(const QStringList& numeros)
{
    // Texts that are not whole numbers are passed over: "1", "7" and "A3" give 8, and an empty
    // list gives 1.
    int maior = 0;
    for (const QString& n : numeros) {
        bool ok = false;
        const int v = n.trimmed().toInt(&ok);
        if (ok)
            maior = std::max(maior, v);
    }
    return maior + 1;
}

double ValorCobradoVale(double valor, double saldo)
{
    // Compared in cents so that binary noise does not decide. With 30 due, 20 stays 20 and 50
    // becomes 30; a negative balance gives 0.
    return TPagamento::Centavos(valor) <= TPagamento::Centavos(saldo) ? valor : std::max(0.0, saldo);
}

std::optional<int> CodigoMunicipio(const QString& texto)
{
    const QString t = texto.trimmed();
    // Blank means not given and yields 0, while text that is not a number yields nullopt, so
    // callers can refuse only the latter.
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// ---- TValeVenda ----------------------------------------------------------

namespace {}

void TValeVenda::aviso(const QString& msg, bool erro)
{
    if (Mensagem)
        Mensagem(msg, erro ? S("Erro") : S("Aviso"), erro);
}

bool TValeVenda::Liberar(int idUsuario, const QString& flag, const QString& motivo)
{
    // The operator's own profile is tried first; an absent hook counts as no permission and leads
    // on to another user's login.
    if (FlagPerfil && FlagPerfil(idUsuario, flag))
        return true;
    // Shown before the login, so whoever is called to release knows the reason.
    aviso(motivo, true);
    const std::optional<bool> outro = LiberacaoOutroUsuario ? LiberacaoOutroUsuario(flag) : std::nullopt;
    if (!outro) {
        aviso(S("Acesso não autorizado."));
        return false;
    }
    if (!*outro) {
        aviso(S("Acesso negado!"));
        return false;
    }
    return true;
}

void TValeVenda::AtualizarCupom(const TVenda& venda, const TIdentificacaoVale& c, bool consumidor, int codMun)
{
    if (!Loja)
        return;
    // For a consumer without a document both the document and the name are replaced, even if a
    // name was typed.
    const bool semDocumento = c.CPF_CNPJ.trimmed().isEmpty();
    // The row is found by coupon number and serial together. INFADICIONALNFCE is emptied by the
    // same update.
    Loja->execute(S("update CF_CUPOM set ID_CLIENTE = :ID_CLIENTE, CPF_CNPJ = :CPF_CNPJ, NOME = :NOME, "
                    "ENDERECO = :ENDERECO, NUMERO = :NUMERO, COMPLEMENTO = :COMPLEMENTO, BAIRRO = :BAIRRO, "
                    "CEP = :CEP, UF = :UF, CIDADE = :CIDADE, CODMUN = :CODMUN, PLACA = :PLACA, "
                    "HODOMETRO = :HODOMETRO, INFADICIONALNFCE = null where COO = :COO and SERIAL = :SERIAL"),
                  {{S("ID_CLIENTE"), c.ID_CLIENTE},
                   {S("CPF_CNPJ"), consumidor && semDocumento ? S("00000000000") : c.CPF_CNPJ},
                   {S("NOME"), consumidor && semDocumento ? S("CONSUMIDOR") : c.NOME},
                   {S("ENDERECO"), c.ENDERECO},
                   {S("NUMERO"), c.NUMERO},
                   {S("COMPLEMENTO"), c.COMPLEMENTO},
                   {S("BAIRRO"), c.BAIRRO},
                   {S("CEP"), c.CEP},
                   {S("UF"), c.UF},
                   {S("CIDADE"), c.CIDADE},
                   {S("CODMUN"), codMun},
                   {S("PLACA"), TExec::RemoveCaractesresEspeciais(c.PLACA)},
                   {S("HODOMETRO"), c.HODOMETRO},
                   {S("COO"), venda.FCupom},
                   {S("SERIAL"), Serial ? Serial() : QString()}});
}

bool TValeVenda::Aplicar(TVenda& venda, const TIdentificacaoVale& c, bool consumidor)
{
    std::optional<int> codMun = CodigoMunicipio(c.CODMUN);
    if (!codMun) {
        // A customer with an unreadable municipality code is refused before anything is written; a
        // consumer goes on with code 0.
        if (!consumidor) {
            aviso(S("Código do município inválido: \"") + c.CODMUN.trimmed() +
                  S("\". Informe o código numérico do IBGE."));
            return false;
        }
        codMun = 0;
    }
    // A blank plate leaves the sale's earlier vplaca as it was.
    if (!c.PLACA.trimmed().isEmpty())
        venda.vplaca = S(" PLACA: ") + TExec::RemoveCaractesresEspeciais(c.PLACA) + S(" H: ") + c.HODOMETRO;
    AtualizarCupom(venda, c, consumidor, *codMun);
    if (Tabela) {
        // The sign picks the direction: 3.5 adds a surcharge of 3.5 and -3.5 gives a discount of
        // 3.5, passed without its sign. Zero changes nothing.
        const double dif = Tabela->RetornaDescontoAcrescimo(c.ID_CLIENTE);
        if (dif > 0)
            Tabela->GeraAcrescimo(kv::formatMoney(dif), S("$"), 1);
        else if (dif < 0)
            Tabela->GeraDesconto(kv::formatMoney(std::fabs(dif)), S("$"), 1);
    }
    return true;
}

int TValeVenda::IdentificarCliente(const TContextoPagamento& ctx, bool consumidor)
{
    if (!ctx.venda || !Identificar)
        return -1;
    const std::optional<TIdentificacaoVale> c =
        Identificar(consumidor ? TModoIdentificacao::Consumidor : TModoIdentificacao::Cliente);
    // Stays -1 when the dialog is cancelled or Aplicar refuses; an accepted answer returns its
    // ID_CLIENTE.
    int id = -1;
    try {
        if (c && Aplicar(*ctx.venda, *c, consumidor))
            id = c->ID_CLIENTE;
    } catch (...) {
        // Cleared on failure as well, because the dialog is reused and would show this customer's
        // data at its next opening.
        if (LimparDialogo)
            LimparDialogo();
        throw;
    }
    if (LimparDialogo)
        LimparDialogo();
    return id;
}

std::optional<TPagamentoAceito> TValeVenda::PagarVale(const TContextoPagamento& ctx)
{
    if (!ctx.venda || !Loja || !Identificar)
        return std::nullopt;
    TVenda& venda = *ctx.venda;
    std::optional<TIdentificacaoVale> c = Identificar(TModoIdentificacao::Vale);
    // Only an answer that is Vazio clears the dialog here; one with data but no customer id is
    // refused with its fields left as typed.
    if (c && c->Vazio()) {
        if (LimparDialogo)
            LimparDialogo();
    }
    if (!c || c->Vazio() || c->ID_CLIENTE == 0) {
        aviso(S("Favor informar um cliente cadastrado!"));
        return std::nullopt;
    }
    const int cliente = c->ID_CLIENTE;
    // Checked before any release is asked: the coupon row could not take it.
    if (!CodigoMunicipio(c->CODMUN)) {
        aviso(S("Código do município inválido: \"") + c->CODMUN.trimmed() +
              S("\". Informe o código numérico do IBGE."));
        return std::nullopt;
    }
    const QDate data = DataVenda ? DataVenda() : kv::clock().now().date();
    // The account is never charged more than is due.
    double valor = ValorCobradoVale(ctx.valor, ctx.saldo);

    double aberto = 0, vencido = 0;
    for (const QSqlRecord& r : Loja->rows(S("select SALDO, DVENCIMENTO from TNOTADUPLICATA "
                                            "where FK_CLIENTE = :c and SALDO > 0"),
                                          {{S("c"), cliente}})) {
        const double saldo = r.value(0).toDouble();
        aberto += saldo;
        QDate venc = r.value(1).toDate();
        if (!venc.isValid()) // stored as date and time by other writers
            venc = r.value(1).toDateTime().date();
        // A note due on the sale date is not overdue yet. One without a readable date counts as
        // open debt but never as overdue.
        if (venc.isValid() && venc < data)
            vencido += saldo;
    }
    if (FlagEmpresa && FlagEmpresa(S("FLAG_LIMITE"))) {
        const double limite =
            Loja->scalar(S("select LIMITE from CLIENTES where ID = :c"), {{S("c"), cliente}}).toDouble();
        // Without the sale's earlier charges, a debt split into several vouchers could pass a
        // limit that it exceeds as a whole.
        double pendente = 0;
        const kv::DataSet& dup = *venda.cdsDuplicatas;
        for (int i = 0; i < dup.recordCount(); ++i)
            pendente += dup.value(i, S("NVALOR")).toDouble();
        const TLimiteVale lim = CalculaLimiteVale(limite, aberto, pendente, valor);
        if (lim.excede()
            && !Liberar(ctx.idUsuario, S("FLAG_LIBERALIM"),
                        S("Limite Disponível: ") + kv::formatMoney(lim.disponivel)))
            return std::nullopt;
    }
    // Rounded to cents, so a residue below half a cent does not count as overdue debt.
    if (FlagEmpresa && FlagEmpresa(S("FLAG_DEVEDOR")) && TPagamento::Centavos(vencido) > 0 &&
        !Liberar(ctx.idUsuario, S("FLAG_LIBERADEV"), S("Não Autorizado (#002)!")))
        return std::nullopt;

    const bool temTabela =
        Loja->scalar(S("select TABELA from CLIENTES where ID = :c"), {{S("c"), cliente}}).toInt() != 0;
    // This is the first step that changes the sale or its coupon, so a refusal by the checks above
    // leaves both untouched.
    if (!Aplicar(venda, *c, false))
        return std::nullopt;
    // A price table recomputed the totals: the value box now shows what is due.
    if (temTabela && Tabela && SaldoAtual) {
        // The new balance replaces the amount worked out earlier, which was based on the totals
        // before the table.
        valor = std::max(0.0, SaldoAtual());
        if (TPagamento::Centavos(valor) <= 0)
            return std::nullopt; // the table's discount left nothing to charge
    }

    // The next number follows the customer's highest, stored or pending: with "1" and "2" stored
    // and "3" pending, the new charge gets 4.
    QStringList numeros;
    for (const QSqlRecord& r :
         Loja->rows(S("select CNUMERO from TNOTADUPLICATA where FK_CLIENTE = :c"), {{S("c"), cliente}}))
        numeros << r.value(0).toString();
    // Charges taken earlier in this sale are not written yet but hold their numbers.
    const kv::DataSet& pendentes = *venda.cdsDuplicatas;
    for (int i = 0; i < pendentes.recordCount(); ++i)
        if (pendentes.value(i, S("FK_CLIENTE")).toInt() == cliente)
            numeros << pendentes.value(i, S("CNUMERO")).toString();
    TPagamentoAceito aceito;
    aceito.valor = valor;
    aceito.valorOK = valor;
    // The due date counts from the sale date, so FDIAS 30 on 10 March gives 9 April. DIA falls
    // back to 5 when the customer has no due day of 1 or more.
    aceito.registro = {{S("FK_CLIENTE"), cliente},
                       {S("CNUMERO"), QString::number(ProximaParcela(numeros))},
                       {S("DVENCIMENTO"), data.addDays(c->FDIAS)},
                       {S("NVALOR"), valor},
                       {S("COD_PLANO"), 1},
                       {S("DIA"), c->FDiaVenc < 1 ? 5 : c->FDiaVenc},
                       {S("VALE"), c->VALE},
                       {S("COO"), venda.FCupom},
                       {S("SERIAL"), Serial ? Serial() : QString()}};
    return aceito;
}
