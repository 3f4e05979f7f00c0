// The NFC-e of sales closed as a store closes them, answered by the emission
// stand-in: the payments declare what the customer handed over and the change,
// so that they add up to the note's total as the tax authority checks it, and
// the number of the order a receipt came from reaches the note's additional
// information.
#include "EmissorTeste.h"
#include "TelaPagamentoFixture.h"
#include "backoffice/PedidoStore.h"
#include "backoffice/uFormNovoPedido.h"
#include "core/ConexoesEstacao.h"
#include "core/ValoresEstacao.h"
#include "core/udmPrincipal.h"
#include "db/DemoStore.h"
#include "fiscal/KvNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/Texto.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ServicosPedido.h"
#include "sale/Venda.h"
#include "sim/emissor/Emissor.h"
#include "support/ControladorFixture.h"
#include "support/ImpressaoLista.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class NFCeFechamentoTest : public ControladorFixture {
protected:
    // These are used by the controller and the sending of notes that the base fixture holds, so
    // TearDown releases them by hand in a set order and does not leave it to the destructors.
    std::unique_ptr<TImpressoraVenda> imp;
    std::unique_ptr<ImpressaoLista> impressao;
    std::unique_ptr<kvsim::Emissor> emissor;

    void SetUp() override
    {
        // If the store does not open, nothing below is created. TearDown can still run, as
        // resetting an empty unique_ptr does nothing.
        if (!abrirLoja())
            return;
        kv::db::Connection& loja = d->Conexoes().Conexao;
        const struct {
            int id;
            const char* descricao;
            double valor;
        } produtos[] = {{990001, "CAMISETA TESTE", 30.00}, {990002, "MEIA TESTE", 7.50}};
        for (const auto& p : produtos)
            loja.execute(S("insert into PRODUTOS (ID, EAN, NCM, DESCRICAO, UNIDADE, TIPO, VALOR_VENDA, VALOR_CUSTO, "
                           "ESTOQUE, ICMS_STB, ICMS_ALIQ, ICMS_IAT, ICMS_IPPT, INATIVO) values (:id, '', '61091000', "
                           ":d, 'UN', '0', :v, 1, 100, 'T', 18, 'A', 'T', 'N')"),
                         {{S("id"), p.id}, {S("d"), S(p.descricao)}, {S("v"), p.valor}});
        // Text model and no template DANFE: receipts end up in the station's Impressao.txt, which
        // the order test reads back.
        st.write(S("ConfigGeral.ini"), "[PDV]\nTIPOIMP=2\nIMPMODELO=0\n");
        imp = std::make_unique<TImpressoraVenda>();
        imp->ConfigurarImpressora(st.path(), 0, {});
        par.PERGUNTAIMP = true;

        criarVenda();
        impressao = std::make_unique<ImpressaoLista>(*comp);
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

    QVariant cupom(int coo, const char* coluna)
    {
        // A column name cannot be a bound parameter, so it is put into the text of the query; the
        // callers here pass only literals. Coupon number and serial are bound, and both are needed
        // to find the station's own coupon.
        return d->Conexoes().Conexao.scalar(S("select %1 from CF_CUPOM where COO = :c and SERIAL = :s").arg(S(coluna)),
                                            {{S("c"), coo}, {S("s"), d->Valores().FSerie}});
    }
    // The authorised note of a coupon, as the station reads it back.
    QString notaAutorizada(int coo)
    {
        // A plain EXPECT, because a fatal check cannot be used in a function that returns a value.
        // The caller goes on with whatever XML there is, and its own check on LoadFromString stops
        // the test if that is unusable.
        EXPECT_EQ(cupom(coo, "FLAG_RETORNO").toString().trimmed(), S("P")) << cupom(coo, "MSG_RETORNO").toString().toStdString();
        return cupom(coo, "XML_RETORNO").toString();
    }
};

} // namespace

TEST_P(NFCeFechamentoTest, PaymentsDeclareWhatWasHandedOverAndTheChangeAddsUpToTheTotal)
{
    struct Pagamento {
        int forma;
        double valor;
    };
    struct Caso {
        const char* nome;
        std::vector<Pagamento> pagamentos;
        double troco;
        std::vector<double> vPag; // as declared on the note, in order
    };
    // A sale of 30,00 (one shirt).
    const Caso casos[] = {
        {"40,00 in cash", {{1, 40.00}}, 10.00, {40.00}},
        {"the exact amount", {{1, 30.00}}, 0.00, {30.00}},
        {"12,50 on account, then 20,00 in cash", {{2, 12.50}, {1, 20.00}}, 2.50, {12.50, 20.00}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        ASSERT_EQ(c->AdicionarItem(S("990001")), TEntradaItem::Resultado::Adicionado) << op.lastText().toStdString();
        // Read after the item is in, as this is the coupon of the current sale, and kept because
        // the checks after closing still need the number.
        const int coo = venda->FCupom;
        // Overwritten by each payment, so what counts below is the last one: it must report that
        // the sale is covered and can be closed.
        TPagamento::Resultado r = TPagamento::Resultado::Aberto;
        for (const Pagamento& p : k.pagamentos) {
            if (p.forma == 2) {
                TPagamentoAceito a;
                // A payment on account needs a record of the debt as well as an amount, hence the
                // accepted payment with its own fields. Both amounts are equal: the 12,50 is
                // accepted in full.
                a.valor = a.valorOK = p.valor;
                a.registro = {{S("CNUMERO"), S("1/1")}, {S("DVENCIMENTO"), relogio.now().date().addDays(30)},
                              {S("NVALOR"), p.valor},   {S("FK_CLIENTE"), 15},
                              {S("IMPRESSAO"), S("N")}, {S("VALE"), S("V-1")},
                              {S("COO"), coo},          {S("COD_PLANO"), 1}};
                r = c->AdicionarPagamento(2, a);
            } else {
                r = c->AdicionarPagamento(p.forma, p.valor);
            }
        }
        ASSERT_EQ(r, TPagamento::Resultado::Fechar);
        ASSERT_TRUE(c->Fechar()) << op.lastText().toStdString();
        concluir();

        // Stored as the station keeps it: each line what it paid of the sale,
        // the change on the coupon.
        EXPECT_NEAR(d->Conexoes()
                        .Conexao.scalar(S("select sum(VALOR) from CF_CUPOM_FPG where COO = :c and SERIAL = :s"),
                                        {{S("c"), coo}, {S("s"), d->Valores().FSerie}})
                        .toDouble(),
                    30.00, 1e-9);
        // VALOR on the coupon holds the change and not the total of the sale. In the third case
        // the payment lines add up to 30,00, the cash line counting 17,50 of the 20,00 handed
        // over, and VALOR is 2,50.
        EXPECT_NEAR(cupom(coo, "VALOR").toDouble(), k.troco, 1e-9);

        const QString xml = notaAutorizada(coo);
        const auto rejeicao = kvsim::validarNFCe(xml);
        EXPECT_FALSE(rejeicao.has_value()) << rejeicao.value_or(kvsim::Rejeicao{}).xMotivo.toStdString();
        // The note is parsed again from the XML kept in the database, so the amounts checked are
        // those that were authorised and not values still in memory.
        kv::TKvNFe nfe;
        ASSERT_TRUE(nfe.NotasFiscais().LoadFromString(xml));
        const kv::TNFe& n = nfe.NotasFiscais()[0].NFe();
        EXPECT_NEAR(n.Total.ICMSTot.vNF, 30.00, 1e-9);
        EXPECT_NEAR(n.pag.vTroco, k.troco, 1e-9);
        // Fatal, since the loop below uses the same index for the note's payments and for the
        // expected ones.
        ASSERT_EQ(n.pag.Count(), int(k.vPag.size()));
        double pago = 0;
        for (int i = 0; i < n.pag.Count(); ++i) {
            EXPECT_NEAR(n.pag[i].vPag, k.vPag[size_t(i)], 1e-9) << "payment " << i + 1;
            pago += n.pag[i].vPag;
        }
        EXPECT_NEAR(pago - n.pag.vTroco, n.Total.ICMSTot.vNF, 1e-9);

        // The DANFE prints from the loaded note: the same amounts, and the
        // change once.
        const kv::TNFe& impressa = envio->KvNFe1.NotasFiscais()[0].NFe();
        EXPECT_NEAR(impressa.pag[impressa.pag.Count() - 1].vPag, k.vPag.back(), 1e-9);
        // The printer object is shared by the three cases. The exact payment comes after one with
        // 10,00 of change, so it also shows that the old value does not stay behind.
        EXPECT_NEAR(imp->KvECF1.vTroco, k.troco > 0 ? k.troco : 0.0, 1e-9);
        EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    }
}

TEST_P(NFCeFechamentoTest, TheNumberOfTheOrderAReceiptCameFromReachesTheNote)
{
    kv::db::Connection& loja = d->Conexoes().Conexao;
    TPedidoStore pedidos(loja);
    TServicosPedido servicos;
    servicos.Venda = c.get();
    // Takes the place of the tender screen when the order is confirmed: 50,00 for two pairs at
    // 7,50, so 15,00 with change. A failed check in here leaves only this function; the test on
    // the coupon number further down then stops the case.
    servicos.Receber = [this] {
        ASSERT_EQ(c->AdicionarPagamento(1, 50.0), TPagamento::Resultado::Fechar);
        ASSERT_TRUE(c->Fechar()) << op.lastText().toStdString();
        concluir();
    };
    struct Caso {
        int id;
        const char* tipo;
        const char* citacao;
    };
    // The order type chooses the wording and the number is padded to ten digits, so 77 of type O
    // becomes DAV-OS: 0000000077.
    const Caso casos[] = {{123, "D", "DAV: 0000000123"}, {77, "O", "DAV-OS: 0000000077"}, {5, "P", "PEDIDO: 0000000005"}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.tipo);
        // The order has to be stored beforehand, because the number of the coupon it became is
        // read from this row after the sale.
        loja.execute(S("insert into CC_PEDIDO (ID, TIPO_PEDIDO, ID_LOJA, DATA_CADASTRO, CANCELADO) "
                       "values (:id, :t, 1, :d, 'N')"),
                     {{S("id"), k.id}, {S("t"), S(k.tipo)}, {S("d"), d->Valores().vDataECF}});
        TFormNovoPedido tela(pedidos, servicos);
        tela.FID = k.id;
        tela.pTipoPedido = S(k.tipo);
        TLinhaPedido l;
        l.id = k.id;
        l.idProduto = 990002;
        l.item = 1;
        l.tipo = S(k.tipo);
        l.descricao = S("MEIA TESTE");
        l.qtd = 2;
        l.valor = 7.50;
        l.cancelado = S("N");
        tela.cdsItem.push_back(l);
        // A click runs its handler before returning, so the sale, its payment and the note are
        // done by the next line.
        tela.btnOK->click();
        const int coo = loja.scalar(S("select COO from CC_PEDIDO where ID = :id and TIPO_PEDIDO = :t"),
                                    {{S("id"), k.id}, {S("t"), S(k.tipo)}})
                            .toInt();
        ASSERT_GT(coo, 0);

        kv::TKvNFe nfe;
        ASSERT_TRUE(nfe.NotasFiscais().LoadFromString(notaAutorizada(coo)));
        const QString infCpl = nfe.NotasFiscais()[0].NFe().InfAdic.infCpl;
        EXPECT_TRUE(infCpl.contains(S(k.citacao))) << infCpl.toStdString();
        {
            QFile f(st.file(S("Impressao.txt")));
            f.open(QIODevice::ReadOnly);
            const QString impresso = QString::fromLatin1(f.readAll());
            // The file may still hold the receipts of earlier rows. The check stays meaningful
            // because the quoted text is different in each row.
            EXPECT_TRUE(impresso.contains(S(k.citacao))) << impresso.toStdString();
        }
    }
}

// Parameterised tests do not run until they are instantiated; this covers both tests above.
KV_INSTANTIATE_STORE_TEST(NFCeFechamentoTest);

// The same at the tender screen, with the sale form's own hand-off.
class NFCeTelaPagamentoTest : public TelaPagamentoFixture {
protected:
    // Keeps the form's own EnviarNFCE while the base fixture runs its set-up, to be put back
    // afterwards.
    std::function<void(int, bool, bool, std::function<void(const QString&, const QString&)>)> envioDaTela;
    std::unique_ptr<kvsim::Emissor> emissor;

    void PrepararLoja() override
    {
        // Completes the issuer's data for the note. The CNPJ is given without its check digits,
        // which completeCnpj adds. The dataset is opened again below because the update went past
        // it.
        exec(S("update CONTRIBUINTE set UF = 'SP', CNPJ = :cnpj, RAZAOSOCIAL = 'LOJA DE TESTE LTDA', "
               "IE = '110220330404', CODMUN = 3550308, CIDADE = 'SAO PAULO', ENDERECO = 'RUA A', NUMERO = '1', "
               "BAIRRO = 'CENTRO', SERIE_NFCE = 1"),
             {{S("cnpj"), kv::storedb::completeCnpj(S("457812300001"))}});
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, S("select * from CONTRIBUINTE"));
        st.write(S("IBPT/TabelaIBPTaxSP.csv"),
                 "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
                 "vigenciafim;chave;versao;fonte\r\n"
                 "10063021;;0;ARROZ;10,00;15,45;18,00;0,00;01/01/2026;31/12/2026;TESTE1;1.0.0;IBPT/teste\r\n");
    }
    // The fixture leaves the form without its hand-off; this test keeps it.
    void AntesDeEntrar() override { envioDaTela = f->EnviarNFCE; }
    void SetUp() override
    {
        TelaPagamentoFixture::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so without this test the
        // lines below could use a form that was never created.
        if (HasFatalFailure())
            return;
        f->EnviarNFCE = envioDaTela;
        f->chkNaoImprime->setChecked(true);
        emissor = vendatest::iniciarEmissor(vendatest::emissorTeste(d->Conexoes().Conexao.settings()));
    }
    void TearDown() override
    {
        emissor.reset();
        TelaPagamentoFixture::TearDown();
    }
};

TEST_F(NFCeTelaPagamentoTest, FiftyHandedOverForTenIsDeclaredWithItsChange)
{
    vender("7890000000700"); // OLEO 10,00
    // Noted before paying, since the sale is closed by the time its note is looked up.
    const int coo = f->Venda->FCupom;
    ASSERT_GT(coo, 0);
    // The amount is typed with a decimal comma, as at the till, and the cash button then takes it:
    // 50,00 for a sale of 10,00.
    receber([](TFormConfirmaPG& t) {
        t.ValorPag->setText(S("50,00"));
        t.btnDinheiro->click();
    });
    ASSERT_EQ(scalar(S("select FLAG_RETORNO from CF_CUPOM where COO = :c"), {{S("c"), coo}}).toString(), S("P"))
        << scalar(S("select MSG_RETORNO from CF_CUPOM where COO = :c"), {{S("c"), coo}}).toString().toStdString();
    const QString xml = scalar(S("select XML_RETORNO from CF_CUPOM where COO = :c"), {{S("c"), coo}}).toString();
    EXPECT_FALSE(kvsim::validarNFCe(xml).has_value());
    kv::TKvNFe nfe;
    ASSERT_TRUE(nfe.NotasFiscais().LoadFromString(xml));
    const kv::TNFe& n = nfe.NotasFiscais()[0].NFe();
    EXPECT_NEAR(n.Total.ICMSTot.vNF, 10.00, 1e-9);
    ASSERT_EQ(n.pag.Count(), 1);
    // The note must declare the whole 50,00 with 40,00 of change. Declaring the net 10,00 together
    // with that change would no longer add up to the total.
    EXPECT_NEAR(n.pag[0].vPag, 50.00, 1e-9);
    EXPECT_NEAR(n.pag.vTroco, 40.00, 1e-9);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
}
