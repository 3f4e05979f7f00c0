/*
 * Gathers pointers to the data module's connection, settings and services into one TServicosPosto
 * for the forecourt code.
 */
#include "forecourt/ServicosPosto.h"

#include "core/ServicosLoja.h"
#include "core/udmPrincipal.h"
#include "payment/ServicosPagamento.h"
#include "sale/uFormPrincipal.h"

QString TServicosPosto::Terminal() const { return TServicosLoja::GetTerminal(valores ? valores->vCaminho : QString()); }

namespace kv::posto {

TServicosPosto ServicosDoModulo(Tdm& d, TFormVenda* venda)
{
    TServicosPosto s;
    s.loja = &d.Conexao;
    s.valores = &d.Valores();
    s.servicos = &d.Servicos();
    s.posto = &d.Posto();
    // The lambda holds d by reference, so the module must outlive every copy of s; an empty return
    // means no error was reported.
    s.conectaPosto = [&d](bool testar) {
        QString erro;
        d.ConectaPosto(testar, erro);
        return erro;
    };
    s.abastecimentos = &d.sqlAbastec;
    s.renovarDia = RenovarDiaDoModulo(d);
    s.modulo = &d;
    s.venda = venda;
    return s;
}

} // namespace kv::posto
