/*
 * Connects the station's single discount object to the sale screen, the permissions, the database
 * and the operator dialogs, then registers it for discounts, payments and closing writes.
 * DescontoVendaEstacao gives other code that same object, so it works with the hooks set here. A
 * call with incomplete services returns before changing any hook.
 */
#include "payment/DescontoVenda.h"

#include "core/OperatorSeam.h"
#include "core/Permissoes.h"
#include "core/uFormLogin.h"
#include "core/uFuncoes.h"
#include "payment/uFormConfirmaPG.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/ControladorVenda.h"
#include "sale/VendaTela.h"

#include <QPointer>
#include <memory>

TDescontoVenda& DescontoVendaEstacao()
{
    static TDescontoVenda d;
    return d;
}

void RegistrarDescontoVenda(const TServicosPagamento& s, TFormConfirmaPG* tela)
{
    TDescontoVenda& d = DescontoVendaEstacao();
    if (!s.ok())
        return;
    IVendaTela* venda = s.venda;
    TPermissoes* permissoes = s.permissoes;
    kv::db::Connection* loja = s.loja;
    // Looked up at each use, so it follows the screen's present sale; null when there is no screen
    // or controller.
    d.VendaAtual = [venda]() -> TVenda* {
        TControladorVenda* c = venda ? venda->Controle() : nullptr;
        return c ? &c->Venda() : nullptr;
    };
    d.Loja = loja;
    d.LimiteOperador = [venda, permissoes](const QString& campo) {
        int id = 0;
        QString nome;
        const int usuario = venda ? venda->IdOperador() : 0;
        return permissoes->ValidaLiberacao(campo, permissoes->RetornaPerfilUsuario(usuario), id, nome);
    };
    d.LiberacaoOutroUsuario = [loja, permissoes](const QString& campo) -> std::optional<double> {
        const std::unique_ptr<TFormLogin> login(new TFormLogin(permissoes->Login));
        if (kv::execModal(login.get()) != QDialog::Accepted)
            return std::nullopt;
        // A column name cannot be a bound parameter, so it is chosen from two literals; whatever
        // is not ACRESCIMOCF reads DESCONTOCF. The limit belongs to the profile of the person who
        // has just logged in.
        const QString c = campo == S("ACRESCIMOCF") ? S("ACRESCIMOCF") : S("DESCONTOCF");
        return loja
            ->scalar(S("select ") + c + S(" from PERFIL where CODIGO = :p"),
                    {{S("p"), login->sqlUsuario.value(S("ID_PERFIL")).toInt()}})
            .toDouble();
    };
    d.Aviso = [](const QString& m) { TExec::ShowMess(m, S("Aviso"), {S("OK")}, TExec::MessAviso); };
    // The static object can outlive the tender screen; QPointer turns null when the screen is
    // destroyed and the refresh is then skipped.
    QPointer<TFormConfirmaPG> pg(tela);
    d.AtualizaSaldo = [pg] {
        if (pg)
            pg->AtualizaSaldo();
    };
    d.PerguntarTipo = []() -> std::optional<QString> {
        const int r = TExec::ShowMess(S("Informe o Tipo"), S("Tipo"), {S("&1 PERCENTUAL"), S("&2 VALOR")},
                                      TExec::MessPergunta);
        // Any result other than the first button counts as an amount.
        return r == 0 ? S("%") : S("$");
    };
    d.PerguntarValor = [](const QString& caption, const QString& prompt) -> std::optional<QString> {
        QString texto;
        if (!TExec::InputQueryEspecial(caption, prompt, texto))
            return std::nullopt;
        return texto;
    };
    kv::pagamento::registrarDesconto(&d);
    kv::venda::registrarPagamento(&d);
    kv::pagamento::adicionarGravacaoFechamento(&d);
}
