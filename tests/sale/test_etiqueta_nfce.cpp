// Scale price labels on the way to the tax authority: the sale is rung with
// the labels, closed and handed to the emission stand-in, on SQLite and on
// PostgreSQL (whose quantity columns keep three decimals). Each label charges
// its printed price and the note is authorised.
#include "EmissorTeste.h"
#include "core/ConexoesEstacao.h"
#include "core/udmPrincipal.h"
#include "fiscal/KvNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/Venda.h"
#include "sim/emissor/Emissor.h"
#include "sim/emissor/MontarNFCe.h"
#include "support/ControladorFixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A price label of product `codigo` (five digits) charging `preco`: the
// store's scale layout, code from position 2, price from position 8.
QString etiquetaPreco(int codigo, const char* preco)
{
    // Thirteen digits in all: product 77001 at "01747" gives 2770010017475. The code fills
    // positions 2 to 6 and the price 8 to 12. The closing 5 is the same on each label and is not
    // worked out from the other digits.
    return S("2") + QString::number(codigo) + S("0") + S(preco) + S("5");
}

} // namespace

// The members lean on one another: the controller prints through impressao, which is built on imp,
// and the NFC-e hand-off is tied to imp as well. SetUp builds them from the printer up and
// TearDown takes them apart from the other end.
class EtiquetaNFCeTest : public ControladorFixture {
protected:
    std::unique_ptr<TImpressoraVenda> imp;
    std::unique_ptr<TImpressaoDireta> impressao;
    std::unique_ptr<kvsim::Emissor> emissor;

    void SetUp() override
    {
        // When the store does not open, the pointers below stay null, and TearDown still works
        // because resetting a null unique_ptr does nothing.
        if (!abrirLoja())
            return;
        kv::db::Connection& loja = d->Conexoes().Conexao;
        const struct {
            int id;
            const char* descricao;
            double valor;
        } produtos[] = {{77001, "PICANHA KG", 89.90}, {77002, "QUEIJO KG", 12.90}, {77003, "BANANA KG", 3.00}};
        // ID and EAN both hold the five digits that the label carries, so the code cut from a
        // label matches the product by either. VALOR_VENDA is the price of one kilogram, which the
        // quantity is derived from.
        for (const auto& p : produtos)
            loja.execute(S("insert into PRODUTOS (ID, EAN, NCM, DESCRICAO, UNIDADE, TIPO, VALOR_VENDA, VALOR_CUSTO, "
                           "ESTOQUE, ICMS_STB, ICMS_ALIQ, ICMS_IAT, ICMS_IPPT, INATIVO) values (:id, :ean, '02013000', "
                           ":d, 'KG', '0', :v, 1, 100, 'T', 18, 'A', 'T', 'N')"),
                         {{S("id"), p.id}, {S("ean"), QString::number(p.id)}, {S("d"), S(p.descricao)}, {S("v"), p.valor}});
        // These settings must agree with etiquetaPreco: the code starts at 2 and has five digits,
        // the price starts at 8 with three whole digits and two decimals, so "01747" reads as
        // 17.47.
        par.PosICodigo = 2;
        par.posFCodigo = 5;
        par.PosIPeso = 8;
        par.PosFPeso = 3;
        par.DecimalPeso = 2;
        par.vTipoBarras = S("T");
        par.PERGUNTAIMP = true;

        // The printer settings have to be on disk before ConfigurarImpressora is given the folder.
        // The port is a text file in the test's own folder, so no device is needed.
        st.write(S("ConfigGeral.ini"), (S("[PDV]\nTIPOIMP=2\nIMPMODELO=1\nIMPPORTA=") + st.file(S("impressora.txt")) + u'\n')
                                           .toUtf8());
        imp = std::make_unique<TImpressoraVenda>();
        imp->ConfigurarImpressora(st.path(), 0, {});
        criarVenda();
        impressao = std::make_unique<TImpressaoDireta>(*imp, *comp);
        criarControlador(*impressao, false);
        ligarEnvioNFCe(*imp);
        emissor = vendatest::iniciarEmissor(vendatest::emissorTeste(store->settings()));
    }

    void TearDown() override
    {
        emissor.reset();
        c.reset();
        envio.reset();
        impressao.reset();
        imp.reset();
        ControladorFixture::TearDown();
    }

    // Reads one value of a coupon of this station, narrowed by the serial as well as the number.
    // The item is bound on each call, also for coupon queries that have no :i, where it stays 0.
    QVariant valor(const QString& sql, int coo, int item = 0)
    {
        return d->Conexoes().Conexao.scalar(sql, {{S("c"), coo}, {S("s"), d->Valores().FSerie}, {S("i"), item}});
    }
};

TEST_P(EtiquetaNFCeTest, EachPriceLabelChargesItsPriceAndTheNoteIsAuthorised)
{
    // Worked for 17.47 of a product at 89.90: 17.47 / 89.90 rounds to 0.194, 0.194 x 89.90 =
    // 17.4406 gives 17.44, and the missing 0.03 becomes a surcharge. At 17.50 the quantity rounds
    // up to 0.195, worth 17.53, so 0.03 becomes a discount. The gross is cut to cents, not
    // rounded: 1.354 x 12.90 = 17.4666 counts as 17.46.
    struct Item {
        int produto;
        const char* preco; // printed on the label
        double qtd;        // three decimals, as the store keeps it
        double bruto;      // quantity x unit price, in cents
        double desconto;   // the label's cents, carried by the item
        double acrescimo;
        double cobrado;
    };
    const struct {
        const char* nome;
        std::vector<Item> itens;
        // The second sale adds up to 34.97 and gives 1.00 away, 0.50 on each item, so 17.47 is
        // charged as 16.97 while the item's own surcharge stays 0.03.
        double descontoVenda; // given on the tender screen
        double total;
    } vendas[] = {
        {"labels alone",
         {{77001, "01747", 0.194, 17.44, 0, 0.03, 17.47},
          {77001, "01750", 0.195, 17.53, 0.03, 0, 17.50},
          {77002, "01747", 1.354, 17.46, 0, 0.01, 17.47},
          {77003, "01250", 4.167, 12.50, 0, 0, 12.50}},
         0,
         64.94},
        {"with a sale discount spread over them",
         {{77001, "01747", 0.194, 17.44, 0, 0.03, 16.97}, {77001, "01750", 0.195, 17.53, 0.03, 0, 17.00}},
         1.00,
         33.97},
    };
    for (const auto& v : vendas) {
        SCOPED_TRACE(v.nome);
        for (const Item& i : v.itens)
            ASSERT_EQ(c->AdicionarItem(etiquetaPreco(i.produto, i.preco)), TEntradaItem::Resultado::Adicionado)
                << op.lastText().toStdString();
        // The number is kept before the closing, because the queries below look the coupon up by
        // it.
        const int coo = venda->FCupom;
        // The tender screen starts from no adjustment of the sale.
        venda->FDesconto = -v.descontoVenda;
        venda->FAcrescimo = 0;
        venda->AjustePagamento = true;
        EXPECT_NEAR(c->Saldo(), v.total, 1e-9);
        // 100.00 is more than either total, so this single tender covers the sale and the answer
        // is Fechar.
        ASSERT_EQ(c->AdicionarPagamento(1, 100.0), TPagamento::Resultado::Fechar);
        ASSERT_TRUE(c->Fechar()) << op.lastText().toStdString();
        concluir();
        ASSERT_EQ(valor(S("select FLAG_RETORNO from CF_CUPOM where COO = :c and SERIAL = :s"), coo).toString().trimmed(),
                  S("P"))
            << valor(S("select MSG_RETORNO from CF_CUPOM where COO = :c and SERIAL = :s"), coo).toString().toStdString();

        const QString xml = valor(S("select XML_RETORNO from CF_CUPOM where COO = :c and SERIAL = :s"), coo).toString();
        // validarNFCe answers with an optional, and an empty one means that it had no objection to
        // the XML.
        EXPECT_FALSE(kvsim::validarNFCe(xml).has_value());
        kv::TKvNFe nfe;
        ASSERT_TRUE(nfe.NotasFiscais().LoadFromString(xml));
        const kv::TNFe& n = nfe.NotasFiscais()[0].NFe();
        ASSERT_EQ(n.Det.Count(), int(v.itens.size()));
        EXPECT_NEAR(n.Total.ICMSTot.vNF, v.total, 1e-9);
        for (int k = 0; k < int(v.itens.size()); ++k) {
            const Item& i = v.itens[std::size_t(k)];
            SCOPED_TRACE(k + 1);
            // A column name cannot be a bound parameter, so it is placed in the text with arg.
            // ITEM counts from 1 while k counts from 0, hence k + 1.
            const auto coluna = [&](const char* c) {
                return valor(S("select %1 from CF_CUPOM_ITEM where COO = :c and SERIAL = :s and ITEM = :i").arg(S(c)), coo,
                             k + 1)
                    .toDouble();
            };
            EXPECT_NEAR(coluna("QTD"), i.qtd, 1e-9);
            EXPECT_NEAR(coluna("VL_TOTAL_PROD"), i.bruto, 1e-9);
            EXPECT_NEAR(coluna("DESCONTO"), i.desconto, 1e-9);
            EXPECT_NEAR(coluna("ACRESCIMO"), i.acrescimo, 1e-9);
            EXPECT_NEAR(coluna("VALOR_LIQ"), i.cobrado, 1e-9);
            EXPECT_NEAR(n.Det[k].Prod.qCom, i.qtd, 1e-9);
            EXPECT_NEAR(n.Det[k].Prod.vProd, i.bruto, 1e-9);
            // In the note the amount charged is spread over three fields, so they are checked as a
            // sum: product value less discount plus other charges. This is where the share of the
            // sale discount shows.
            EXPECT_NEAR(n.Det[k].Prod.vProd - n.Det[k].Prod.vDesc + n.Det[k].Prod.vOutro, i.cobrado, 1e-9);
        }
        EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    }
}

KV_INSTANTIATE_STORE_TEST(EtiquetaNFCeTest);
