#include "payment/DescontoVenda.h"

#include "core/OperatorSeam.h"
#include "core/uFormLogin.h"
#include "core/uFuncoes.h"
#include "core/udmPrincipal.h"
#include "payment/uFormConfirmaPG.h"
#include "sale/uFormPrincipal.h"

#include <memory>

#define S QStringLiteral

TDescontoVenda& DescontoVendaEstacao()
{
    static TDescontoVenda d;
    return d;
}

void RegistrarDescontoVenda()
{
    TDescontoVenda& d = DescontoVendaEstacao();
    if (!dm)
        return;
    d.VendaAtual = [] { return ::FormVenda ? ::FormVenda->Venda : nullptr; };
    d.Loja = &dm->Conexao;
    d.LimiteOperador = [](const QString& campo) {
        int id = 0;
        QString nome;
        const int usuario = ::FormVenda ? ::FormVenda->FIDUsuario : 0;
        return dm->ValidaLiberacao(campo, dm->RetornaPerfilUsuario(usuario), id, nome);
    };
    d.LiberacaoOutroUsuario = [](const QString& campo) -> std::optional<double> {
        const std::unique_ptr<TFormLogin> login(new TFormLogin(nullptr));
        if (kv::execModal(login.get()) != QDialog::Accepted)
            return std::nullopt;
        const QString c = campo == S("ACRESCIMOCF") ? S("ACRESCIMOCF") : S("DESCONTOCF");
        return dm->Conexao
            .scalar(S("select ") + c + S(" from PERFIL where CODIGO = :p"),
                    {{S("p"), login->sqlUsuario.value(S("ID_PERFIL")).toInt()}})
            .toDouble();
    };
    d.Aviso = [](const QString& m) { TExec::ShowMess(m, S("Aviso"), {S("OK")}, TExec::MessAviso); };
    d.AtualizaSaldo = [] {
        if (FormConfirmaPG)
            FormConfirmaPG->AtualizaSaldo();
    };
    d.PerguntarTipo = []() -> std::optional<QString> {
        const int r = TExec::ShowMess(S("Informe o Tipo"), S("Tipo"), {S("&1 PERCENTUAL"), S("&2 VALOR")},
                                      TExec::MessPergunta);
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
