#pragma once
// Fixtures of the sale tests: a station folder with the sale's mirror, and a
// main data module on a fresh SQLite store with a company, profiles and users
// for the screen tests.
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"
#include "core/udmPrincipal.h"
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

class LojaVendaFixture : public VendaFixture {
protected:
    std::unique_ptr<Tdm> d;
    static constexpr int kPerfilAdmin = 1;
    static constexpr int kPerfilCaixa = 2;

    void SetUp() override;
    void TearDown() override;
    void exec(const QString& sql, const kv::db::Params& p = {});
    void abrirCaixa(int usuario, const QDate& data);

    static std::function<int(QDialog*)> entrar(const QString& usuario, const QString& senha);
    static std::function<int(QDialog*)> cancelar();
    static void tecla(QWidget* w, int key, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& texto = {});
};
