// Credit limit of the account charge, instalment numbers, the amount charged
// and the city code.
#include "payment/ValeVenda.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct CasoLimite {
    const char* nome;
    double limite, aberto, pendente, valor;
    double disponivel, restante;
    bool excede;
};

TEST(ValeTest, CreditLimitTest)
{
    const CasoLimite casos[] = {
        {"pending charge of the sale counts", 500, 300, 100, 150, 200, -50, true},
        {"exactly the limit is allowed", 500, 300, 100, 100, 200, 0, false},
        {"a cent over", 500, 300, 100, 100.01, 200, -0.01, true},
        {"below half a cent rounds to zero", 500, 300, 100, 100.004, 200, 0, false},
        {"no open balance", 500, 0, 0, 499.99, 500, 0.01, false},
        {"customer already over the limit", 100, 150, 0, 1, -50, -51, true},
    };
    for (const CasoLimite& c : casos) {
        SCOPED_TRACE(c.nome);
        const TLimiteVale r = CalculaLimiteVale(c.limite, c.aberto, c.pendente, c.valor);
        EXPECT_NEAR(r.disponivel, c.disponivel, 1e-9);
        EXPECT_NEAR(r.restante, c.restante, 1e-9);
        EXPECT_EQ(r.excede(), c.excede);
    }
}

TEST(ValeTest, InstalmentChargeAndCityCodeTest)
{
    EXPECT_EQ(ProximaParcela({}), 1);
    EXPECT_EQ(ProximaParcela({QStringLiteral("9")}), 10);
    EXPECT_EQ(ProximaParcela({QStringLiteral("9"), QStringLiteral("10")}), 11);
    EXPECT_EQ(ProximaParcela({QStringLiteral("2"), QStringLiteral("A1"), QStringLiteral(" 3 ")}), 4);

    EXPECT_DOUBLE_EQ(ValorCobradoVale(120, 100), 100); // no change out of an account charge
    EXPECT_DOUBLE_EQ(ValorCobradoVale(80, 100), 80);
    EXPECT_DOUBLE_EQ(ValorCobradoVale(100.004, 100), 100.004);

    EXPECT_EQ(CodigoMunicipio(QStringLiteral(" 3550308 ")), std::optional<int>(3550308));
    EXPECT_EQ(CodigoMunicipio(QStringLiteral("")), std::optional<int>(0));
    EXPECT_EQ(CodigoMunicipio(QStringLiteral("SAO PAULO")), std::nullopt);
}

} // namespace
