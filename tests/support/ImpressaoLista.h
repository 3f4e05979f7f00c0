#pragma once
// The receipt printer of a sale controller in tests: keeps each free-text
// report it was asked to print.
#include "sale/ControladorVenda.h"

#include <QStringList>
#include <vector>

class ImpressaoLista : public IImpressaoVenda {
public:
    explicit ImpressaoLista(TComprovantesVenda& c) : c_(c) {}
    void ImprimirTexto(const QStringList& l) override { impressos.push_back(l); }
    TComprovantesVenda& Comprovantes() override { return c_; }
    std::vector<QStringList> impressos;

private:
    TComprovantesVenda& c_;
};
