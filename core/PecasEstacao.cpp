/*
 * Answers company, terminal and pump-channel questions from the pieces that start-up filled in.
 */
#include "core/PecasEstacao.h"

#include "core/EmpresaStore.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"

// The leading :: is needed; the bare name would find this member.
int TPecasEstacao::IdEmpresa() const { return contribuinte ? ::IdEmpresa(*contribuinte) : 0; }

QString TPecasEstacao::Terminal() const { return TServicosLoja::GetTerminal(valores ? valores->vCaminho : QString()); }

QString TPecasEstacao::ConectarPosto(bool testar) const
{
    if (conectaPosto)
        return conectaPosto(testar);
    return posto->ConectaPosto(testar);
}
