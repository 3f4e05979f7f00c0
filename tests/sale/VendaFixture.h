#pragma once
// Fixtures of the sale tests: a station folder with the sale's mirror, and a
// main data module on a fresh SQLite store with a company, profiles and users
// for the screen tests.
#include "support/LojaFixture.h"
#include "support/ScriptedOperator.h"
#include "sale/Venda.h"
#include "support/TestStation.h"

#include <QDialog>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace vendatest {


struct Item {
    int id;
    QString descricao;
    double qtd;
    double valor;
    double desconto = 0;
    double acrescimo = 0;
    int vendedor = 0;
    QString cancelado = QStringLiteral("N");
};

// Posts an item as item entry does (net value, sequence, coupon number).
void postarItem(TVenda& v, const Item& i, int cupom = 77);
void postarPago(TVenda& v, const QString& indice, double valor);
void postarForma(TVenda& v, const QString& indice, double valor);
void postarBandeira(TVenda& v, const QString& nsu, double valor);
void postarCarteira(TVenda& v, const QString& idVenda, double valor);

} // namespace vendatest

class VendaFixture : public ::testing::Test {
protected:
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
};

// The store of LojaFixture as a shop, with the station server answering,
// for the screen tests.
class LojaVendaFixture : public LojaFixture {
protected:
    void SetUp() override;
    void abrirCaixa(int usuario, const QDate& data);
};
