// A whole sale through the sale controller with no screen at all: items rung
// up, two tenders, the closing, the hand-off to the emission stand-in and the
// printed receipt and slip, on SQLite and on PostgreSQL.
#include "EmissorTeste.h"
#include "core/ConexoesEstacao.h"
#include "core/udmPrincipal.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"
#include "fiscal/KvNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/FechamentoVenda.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/Venda.h"
#include "sim/emissor/Emissor.h"
#include "support/ControladorFixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using kv::db::Engine;

namespace {

// The text an ESC/POS job prints: commands dropped, QR codes as "[QR data]".
QString textoEscPos(const QByteArray& b)
{
    QByteArray out;
    // Reads one byte as unsigned and gives 0 past the end, so a job cut off in the middle of a
    // command is never read out of bounds. The jump then carries i beyond the size and the loop
    // ends.
    const auto u = [&](qsizetype i) { return i < b.size() ? int(uchar(b[i])) : 0; };
    for (qsizetype i = 0; i < b.size();) {
        const int c = u(i);
        if (c == 0x1B) {
            switch (u(i + 1)) {
            // These commands are two bytes long. The default below takes ESC, a letter and one
            // parameter; a command of another length needs its own case, or its parameters would
            // be read as text.
            case '@': case '2': case 'L': case 'S': case 0x0C: i += 2; break;
            // The length comes low byte first: 44 and 1 mean 44 + 256 = 300 bytes of data after
            // the five of the header.
            case '(': i += 5 + (u(i + 3) | u(i + 4) << 8); break;
            // A bit image counts columns, not bytes. Modes 0 and 1 use one byte per column, the
            // 24-dot modes three: 200 columns in mode 33 take 5 + 600 bytes.
            case '*': i += 5 + (u(i + 3) | u(i + 4) << 8) * (u(i + 2) < 2 ? 1 : 3); break;
            case 'p': i += 5; break;
            default: i += 3;
            }
        } else if (c == 0x1D) {
            switch (u(i + 1)) {
            case '(': {
                const int n = u(i + 3) | u(i + 4) << 8;
                const QByteArray dados = b.mid(i + 5, n);
                // The function that stores a QR code's text starts its data with "1P0", and the
                // text follows those three bytes. Other functions of the family, such as size and
                // print, are skipped, so the marker shows up where the code is stored and once per
                // stored text.
                if (dados.startsWith("1P0"))
                    out += "\n[QR " + dados.mid(3) + "]\n";
                i += 5 + n;
                break;
            }
            // Cut modes from 65 up carry one more byte, the feed before the cut.
            case 'V': i += u(i + 2) >= 65 ? 4 : 3; break;
            case 'k':
                // Barcodes come in two forms. Up to type 6 the data runs to a zero byte, which is
                // skipped as well; above that a length byte precedes it, so type 73 with 10
                // characters takes 4 + 10 bytes.
                if (u(i + 2) <= 6) {
                    i += 3;
                    while (i < b.size() && b[i] != 0)
                        ++i;
                    ++i;
                } else {
                    i += 4 + u(i + 3);
                }
                break;
            // A raster image has eight header bytes, then width in bytes times height in dots: 48
            // by 100 skips 4808.
            case 'v': i += 8 + (u(i + 4) | u(i + 5) << 8) * (u(i + 6) | u(i + 7) << 8); break;
            case 'L': case 'W': i += 4; break;
            default: i += 3;
            }
        } else if (c == 0x1C) {
            i += u(i + 1) == 'p' ? 4 : 2;
        } else {
            // Line feeds and printable bytes stay, other control bytes such as carriage returns
            // are dropped. Bytes from 0x80 up are kept and read as Latin-1 whatever code page the
            // printer was set to, so searches should stick to plain ASCII text.
            if (c == '\n' || c >= 0x20)
                out += char(c);
            ++i;
        }
    }
    return QString::fromLatin1(out);
}

// The station's receipt printer, writing to a file; what it printed is read back.
class ImpressaoArquivo : public TImpressaoDireta {
public:
    using TImpressaoDireta::TImpressaoDireta;
    // Counts the call before passing it on, so a test can tell that a slip was printed once and
    // not merely that its text is somewhere in the file.
    void ImprimirTexto(const QStringList& linhas) override
    {
        ++relatorios;
        TImpressaoDireta::ImprimirTexto(linhas);
    }
    int relatorios = 0;
};

class ControladorVendaTest : public ControladorFixture {
protected:
    std::unique_ptr<TImpressoraVenda> imp;
    std::unique_ptr<ImpressaoArquivo> impressao;
    std::unique_ptr<kvsim::Emissor> emissor;
    QString porta;

    void SetUp() override
    {
        // Without a store nothing below is built. TearDown still runs, and resetting empty
        // pointers does nothing.
        if (!abrirLoja())
            return;
        kv::db::Connection& loja = d->Conexoes().Conexao;
        // The products of the test.
        const struct {
            int id;
            const char* descricao;
            double valor;
        } produtos[] = {{990001, "CAMISETA TESTE", 25.00}, {990002, "QUEIJO TESTE", 12.50}, {990003, "CAFE TESTE", 7.90},
                       {990004, "BISCOITO TESTE", 5.49}};
        for (const auto& p : produtos)
            loja.execute(S("insert into PRODUTOS (ID, EAN, NCM, DESCRICAO, UNIDADE, TIPO, VALOR_VENDA, VALOR_CUSTO, "
                           "ESTOQUE, ICMS_STB, ICMS_ALIQ, ICMS_IAT, ICMS_IPPT, INATIVO) values (:id, :ean, '61091000', "
                           ":d, 'UN', '0', :v, 1, 100, 'T', 18, 'A', 'T', 'N')"),
                         {{S("id"), p.id}, {S("ean"), QString::number(p.id)}, {S("d"), S(p.descricao)}, {S("v"), p.valor}});

        porta = st.file(S("impressora.txt"));
        // The printer is configured from this file, so it has to be written first. The port is a
        // plain file in the station's folder, the one impresso() reads back.
        st.write(S("ConfigGeral.ini"), (S("[PDV]\nTIPOIMP=2\nIMPMODELO=1\nIMPPORTA=") + porta + u'\n').toUtf8());
        imp = std::make_unique<TImpressoraVenda>();
        imp->ConfigurarImpressora(st.path(), 0, {});
        // True means that the DANFE is printed without asking; the resend test sets it to false to
        // get the question. Tests that expect no messages at all depend on this.
        par.PERGUNTAIMP = true;
        par.IntVias = 1000;

        criarVenda();
        // Built on the printer and on the receipts object, so both have to exist by now; the
        // controller in turn is given this object.
        impressao = std::make_unique<ImpressaoArquivo>(*imp, *comp);

        criarControlador(*impressao, false);
        ligarEnvioNFCe(*imp);

        emissor = vendatest::iniciarEmissor(vendatest::emissorTeste(store->settings()));
    }

    void TearDown() override
    {
        // The reverse of the building order: the emitter goes first, then the controller, then the
        // sender and the printing object, and the printer that those were given comes after them.
        // The base class closes the rest last.
        emissor.reset();
        c.reset();
        envio.reset();
        impressao.reset();
        imp.reset();
        ControladorFixture::TearDown();
    }

    QByteArray impresso() const
    {
        // A file that cannot be opened reads as nothing printed.
        QFile f(porta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QVariant cupom(int coo, const char* coluna)
    {
        // The column name is pasted into the statement because names cannot be bound; pass
        // literals. The coupon number and the station's serial are bound, and both are needed to
        // pick one station's coupon.
        return d->Conexoes().Conexao.scalar(S("select %1 from CF_CUPOM where COO = :c and SERIAL = :s").arg(S(coluna)),
                                            {{S("c"), coo}, {S("s"), d->Valores().FSerie}});
    }
    int contar(const QString& sql, int coo)
    {
        return d->Conexoes().Conexao.scalar(sql, {{S("c"), coo}, {S("s"), d->Valores().FSerie}}).toInt();
    }
    // An account charge as the account dialog hands it over.
    TPagamentoAceito contaCliente(double valor, int coo)
    {
        // The full amount counts as accepted. The record is what the closing turns into the
        // receivable: the whole-sale test finds customer 15 and "V-77" again in TNOTADUPLICATA.
        // The due date follows the test's clock, not the machine's.
        TPagamentoAceito a;
        a.valor = valor;
        a.valorOK = valor;
        a.registro = {{S("CNUMERO"), S("1/1")},       {S("DVENCIMENTO"), relogio.now().date().addDays(30)},
                      {S("NVALOR"), valor},           {S("FK_CLIENTE"), 15},
                      {S("IMPRESSAO"), S("S")},       {S("VALE"), S("V-77")},
                      {S("COO"), coo},                {S("COD_PLANO"), 1}};
        return a;
    }
};

TEST_P(ControladorVendaTest, RingsTendersClosesAndHandsOffAWholeSaleWithoutAScreen)
{
    // The spies must be connected before the first item, since a signal sent earlier would not be
    // counted.
    QSignalSpy itens(c.get(), &TControladorVenda::itemAdicionado);
    QSignalSpy fechada(c.get(), &TControladorVenda::fechada);
    QSignalSpy respondida(c.get(), &TControladorVenda::nfceRespondida);
    QSignalSpy livre(c.get(), &TControladorVenda::livre);

    using R = TEntradaItem::Resultado;
    ASSERT_EQ(c->AdicionarItem(S("990001"), 2), R::Adicionado) << op.lastText().toStdString(); // 50,00
    ASSERT_EQ(c->AdicionarItem(S("990002")), R::Adicionado);                                    // 12,50
    ASSERT_EQ(c->AdicionarItem(S("990003")), R::Adicionado);                                    //  7,90
    ASSERT_EQ(c->AdicionarItem(S("990003")), R::Adicionado);
    // Lines go by their number on the coupon, counted from 1. The cancelled one keeps its place,
    // so asking again for number 3 is refused and does not hit the line after it.
    EXPECT_TRUE(c->CancelarItem(3));
    EXPECT_FALSE(c->CancelarItem(3)) << "already cancelled";
    EXPECT_EQ(itens.count(), 4);
    const int coo = venda->FCupom;
    ASSERT_GT(coo, 0);
    // 50.00 + 12.50 + 7.90 + 7.90 makes 78.30, less the cancelled 7.90. The item signal still
    // counts four, as cancelling takes nothing back from it.
    EXPECT_NEAR(venda->FSubTotal, 70.40, 1e-9);
    EXPECT_EQ(c->Situacao(), TControladorVenda::Estado::Aberta);

    // Something above the balance is refused for a tender without change;
    // a line can be taken back before the closing.
    EXPECT_THROW(c->AdicionarPagamento(2, 100.0), std::invalid_argument);
    EXPECT_EQ(c->AdicionarPagamento(1, 5.0), TPagamento::Resultado::Aberto);
    EXPECT_TRUE(c->RemoverPagamento(1));
    EXPECT_NEAR(c->Saldo(), 70.40, 1e-9);

    // 70.40 less 30.00 leaves 40.40 open. The 50.00 in cash covers that and goes 9.60 over, which
    // this tender may do because it gives change.
    EXPECT_EQ(c->AdicionarPagamento(2, contaCliente(30, coo)), TPagamento::Resultado::Aberto);
    EXPECT_NEAR(c->Saldo(), 40.40, 1e-9);
    EXPECT_EQ(c->AdicionarPagamento(1, 50.0), TPagamento::Resultado::Fechar); // 9,60 of change
    ASSERT_TRUE(c->Fechar()) << op.lastText().toStdString();
    EXPECT_EQ(fechada.count(), 1);
    EXPECT_TRUE(c->Ocupado());
    EXPECT_EQ(c->AdicionarItem(S("990001")), R::Manter) << "no item while the closing finishes";
    // Fechar returns while the hand-off and the printing are still to come. No transaction may
    // stay open over that wait; concluir() then drives the remaining steps.
    EXPECT_FALSE(d->Conexoes().Conexao.inTransaction());
    concluir();

    // The store: coupon with its live items, both payments, the receivable.
    EXPECT_EQ(contar(S("select count(*) from CF_CUPOM_ITEM where COO = :c and SERIAL = :s"), coo), 3);
    // Cash is stored as what the sale kept, not as what was handed over: 50.00 less 9.60 is 40.40.
    // The tolerance absorbs the floating-point subtraction.
    EXPECT_EQ(contar(S("select count(*) from CF_CUPOM_FPG where COO = :c and SERIAL = :s and "
                       "((INDICE = '2' and VALOR = 30) or (INDICE = '1' and abs(VALOR - 40.4) < 0.001))"),
                     coo),
              2);
    EXPECT_EQ(contar(S("select count(*) from TNOTADUPLICATA where N_CUPOM = :c and SERIAL = :s and FK_CLIENTE = 15 "
                       "and SALDO = 30 and VALE = 'V-77'"),
                     coo),
              1);
    // On the coupon, VALOR holds the change. The amount of the sale is in VALOR_LIQUIDO.
    EXPECT_NEAR(cupom(coo, "VALOR").toDouble(), 9.60, 1e-9);
    // The stand-in's answer: authorised, with its protocol.
    EXPECT_EQ(cupom(coo, "FLAG_RETORNO").toString().trimmed(), S("P"));
    EXPECT_FALSE(cupom(coo, "PROTOCOLONFCE").toString().isEmpty());
    ASSERT_EQ(respondida.count(), 1);
    EXPECT_EQ(respondida.at(0).at(0).toInt(), coo);
    // An empty second argument means that the answer came without an error text.
    EXPECT_EQ(respondida.at(0).at(1).toString(), QString());
    // Printed: the NFC-e receipt with its items and the customer-credit slip.
    const QString texto = QString::fromLatin1(impresso());
    EXPECT_TRUE(texto.contains(S("CAMISETA TESTE"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(S("CREDITO CLIENTE")));
    EXPECT_TRUE(texto.contains(S("V-77")));
    EXPECT_EQ(impressao->relatorios, 1);
    // Cleared, and nothing asked of the operator.
    EXPECT_EQ(livre.count(), 1);
    EXPECT_TRUE(venda->cdsItem->isEmpty());
    EXPECT_TRUE(venda->cdspagos->isEmpty());
    EXPECT_EQ(c->Situacao(), TControladorVenda::Estado::Livre);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
}

TEST_P(ControladorVendaTest, TheAuthorisedNFCeDeclaresWhatWasChargedAndMoneyIsStoredInCents)
{
    using R = TEntradaItem::Resultado;
    ASSERT_EQ(c->AdicionarItem(S("990004"), 1.5), R::Adicionado); // 8,235: charged 8,23
    ASSERT_EQ(c->AdicionarItem(S("990001")), R::Adicionado);      // 25,00
    ASSERT_EQ(c->AdicionarItem(S("990003")), R::Adicionado);      //  7,90
    const int coo = venda->FCupom;
    // 1.5 times 5.49 is 8.235 and the half cent is not charged, so the sum is 8.23 + 25.00 + 7.90
    // = 41.13. Rounding up to 8.24 anywhere on the way would give 41.14 and make the XML disagree
    // with the coupon.
    EXPECT_NEAR(venda->FSubTotal, 41.13, 1e-9);
    EXPECT_EQ(c->AdicionarPagamento(1, 50.0), TPagamento::Resultado::Fechar);
    ASSERT_TRUE(c->Fechar()) << op.lastText().toStdString();
    concluir();
    ASSERT_EQ(cupom(coo, "FLAG_RETORNO").toString().trimmed(), S("P")) << cupom(coo, "MSG_RETORNO").toString().toStdString();

    // Stored as cents, with no float noise: the change, the item, the totals.
    EXPECT_EQ(cupom(coo, "VALOR").toString(), S("8.87"));
    EXPECT_EQ(cupom(coo, "VALOR_LIQUIDO").toString(), S("41.13"));
    EXPECT_EQ(d->Conexoes()
                  .Conexao
                  .scalar(S("select VL_TOTAL_PROD from CF_CUPOM_ITEM where COO = :c and SERIAL = :s and ITEM = 1"),
                          {{S("c"), coo}, {S("s"), d->Valores().FSerie}})
                  .toString(),
              S("8.23"));

    // The authorised XML carries the item and the total that were charged.
    kv::TKvNFe nfe;
    // The note is indexed right below, so a text that does not load has to stop the test here.
    ASSERT_TRUE(nfe.NotasFiscais().LoadFromString(cupom(coo, "XML_RETORNO").toString()));
    const kv::TNFe& n = nfe.NotasFiscais()[0].NFe();
    ASSERT_EQ(n.Det.Count(), 3);
    EXPECT_NEAR(n.Det[0].Prod.vProd, 8.23, 1e-9);
    EXPECT_NEAR(n.Total.ICMSTot.vNF, 41.13, 1e-9);
    // 50,00 handed over, 8,87 back.
    EXPECT_NEAR(n.pag[0].vPag, 50.00, 1e-9);
    EXPECT_NEAR(n.pag.vTroco, 8.87, 1e-9);
    // The validator returns a value when it has something to object to, so an empty result means
    // the XML passed.
    EXPECT_FALSE(kvsim::validarNFCe(cupom(coo, "XML_RETORNO").toString()).has_value());
}

TEST_P(ControladorVendaTest, OnTheDemoSettingsEveryDanfeIsPrintedIntoItsOwnFileWithWhatWasCharged)
{
    // The station's files as kv-station init leaves them, then the demo's settings.
    st.write(S("ConfigGeral.ini"), "[PDV]\r\nNAOFISCAL=N\r\nIMPMODELO=0\r\n");
    ASSERT_TRUE(kv::storedb::writeDemoStationSettings(st.path()));
    // SetUp had already pointed the printer at impressora.txt. The new settings take effect once
    // it is configured again.
    imp->ConfigurarImpressora(st.path(), 0, {});
    const QDir pasta(kv::storedb::demoPrintFolder(st.path()));

    // Sells one item for 50.00 in cash, waits for the answer and returns the coupon number. It
    // uses EXPECT throughout because a fatal assertion cannot be used in a function that returns a
    // value; a failure is noted and the sale goes on.
    const auto vender = [&](const char* codigo, double qtd) {
        EXPECT_EQ(c->AdicionarItem(S(codigo), qtd), TEntradaItem::Resultado::Adicionado) << op.lastText().toStdString();
        const int coo = venda->FCupom;
        EXPECT_EQ(c->AdicionarPagamento(1, 50.0), TPagamento::Resultado::Fechar);
        EXPECT_TRUE(c->Fechar()) << op.lastText().toStdString();
        concluir();
        EXPECT_EQ(cupom(coo, "FLAG_RETORNO").toString().trimmed(), S("P")) << cupom(coo, "MSG_RETORNO").toString().toStdString();
        return coo;
    };
    const int primeiro = vender("990004", 1.5); // 8,23 charged
    QStringList jobs = pasta.entryList({S("*.prn")}, QDir::Files, QDir::Time | QDir::Reversed);
    ASSERT_EQ(jobs.size(), 1) << "the receipt printer wrote nothing into " << pasta.path().toStdString();
    const auto ler = [&](const QString& nome) {
        QFile f(pasta.filePath(nome));
        return f.open(QIODevice::ReadOnly) ? textoEscPos(f.readAll()) : QString();
    };
    const QString danfe = ler(jobs.front());
    // The stored key carries the prefix "NFe". Without it the 44 digits remain, the form that is
    // searched for on the paper and in the QR code.
    const QString chave = cupom(primeiro, "CHAVENFCE").toString().remove(S("NFe"));
    ASSERT_EQ(chave.size(), 44);
    EXPECT_TRUE(danfe.contains(S("BISCOITO TESTE"))) << danfe.toStdString();
    EXPECT_TRUE(danfe.contains(S("8,23"))) << danfe.toStdString();
    EXPECT_FALSE(danfe.contains(S("8,24"))) << danfe.toStdString();
    // 50.00 less the 8.23 charged. Had the item been rounded to 8.24, the change would read 41,76.
    EXPECT_TRUE(danfe.contains(S("41,77"))) << "change of 50,00" << danfe.toStdString();
    // The printed key may be split by spaces and line breaks, so they are removed before the
    // search. The check below looks for it unbroken in the text after the first QR marker.
    EXPECT_TRUE(QString(danfe).remove(u' ').remove(u'\n').contains(chave)) << danfe.toStdString();
    EXPECT_TRUE(danfe.contains(S("[QR ")) && danfe.section(S("[QR "), 1).contains(chave)) << danfe.toStdString();

    // The next sale is a job of its own; the first stays as it was printed.
    vender("990003", 2);
    jobs = pasta.entryList({S("*.prn")}, QDir::Files, QDir::Name);
    ASSERT_EQ(jobs.size(), 2);
    QString todos;
    // The two jobs are joined before searching, so the test does not depend on which name sorts
    // first. The 15,80 is 2 times 7.90.
    for (const QString& j : jobs)
        todos += ler(j);
    EXPECT_TRUE(todos.contains(S("BISCOITO TESTE")));
    EXPECT_TRUE(todos.contains(S("CAFE TESTE")));
    EXPECT_TRUE(todos.contains(S("15,80")));
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
}

TEST_P(ControladorVendaTest, ADanfeThatDoesNotPrintIsToldToTheOperatorWithAReprintOffered)
{
    // A folder port that takes the printer up, then a file where its folder was:
    // the DANFE's job cannot be written.
    st.write(S("ConfigGeral.ini"), (S("[PDV]\r\nTIPOIMP=2\r\nIMPMODELO=1\r\nIMPPORTA=FILE:") + st.path() +
                                    S("/impressao/\r\n"))
                                       .toUtf8());
    imp->ConfigurarImpressora(st.path(), 0, {});
    // rmdir removes empty folders only, so its success also shows that configuring created the
    // folder and left no job in it. A plain file then takes the name, and writing a job below it
    // has to fail.
    ASSERT_TRUE(QDir(st.path()).rmdir(S("impressao")));
    st.write(S("impressao"), "não é uma pasta");
    ASSERT_EQ(c->AdicionarItem(S("990002")), TEntradaItem::Resultado::Adicionado);
    const int coo = venda->FCupom;
    EXPECT_EQ(c->AdicionarPagamento(1, 20.0), TPagamento::Resultado::Fechar);
    op.buttons = {0, 1}; // print again once, then leave it
    ASSERT_TRUE(c->Fechar());
    concluir();
    EXPECT_EQ(cupom(coo, "FLAG_RETORNO").toString().trimmed(), S("P"));
    int avisos = 0;
    // One warning for the first try and one for the reprint the operator asked for, which fails
    // too. Only messages with two buttons count, as those are the ones that offer the choice.
    for (const kv::MessageRecord& m : op.messages)
        if (m.text.startsWith(S("Não foi possível imprimir o DANFE da NFC-e: ")) && m.buttons.size() == 2)
            ++avisos;
    EXPECT_EQ(avisos, 2) << op.lastText().toStdString();
    EXPECT_EQ(c->Situacao(), TControladorVenda::Estado::Livre) << "the sale is closed all the same";
}

TEST_P(ControladorVendaTest, AClosingThatFailsLeavesTheSaleOpenAndGivingUpClearsIt)
{
    ASSERT_EQ(c->AdicionarItem(S("990002")), TEntradaItem::Resultado::Adicionado);
    const int coo = venda->FCupom;
    EXPECT_EQ(c->AdicionarPagamento(1, 20.0), TPagamento::Resultado::Fechar);
    // Without this row the closing cannot number a receivable. The deletion alone would not hurt a
    // cash sale, so the account charge below is added to make the closing need that number.
    d->Conexoes().Conexao.execute(S("delete from NUMERADOR where TABELA = 'TNOTADUPLICATA'"));
    // The 20.00 in cash already covers the 12.50, so the result stays Fechar. One cent is enough
    // to bring a receivable into the closing.
    EXPECT_EQ(c->AdicionarPagamento(2, contaCliente(0.01, coo)), TPagamento::Resultado::Fechar);
    QSignalSpy falha(c.get(), &TControladorVenda::falha);
    EXPECT_FALSE(c->Fechar());
    ASSERT_EQ(falha.count(), 1);
    EXPECT_TRUE(op.lastText().startsWith(S("Não foi possível fechar a venda, nada foi gravado: ")))
        << op.lastText().toStdString();
    EXPECT_FALSE(c->Ocupado());
    // The item and both payments are still on the screen's side while the store has no payment
    // row, so the operator can try again or give up without half a sale being recorded.
    EXPECT_EQ(venda->cdsItem->recordCount(), 1);
    EXPECT_EQ(venda->cdspagos->recordCount(), 2);
    EXPECT_EQ(contar(S("select count(*) from CF_CUPOM_FPG where COO = :c and SERIAL = :s"), coo), 0);
    EXPECT_EQ(cupom(coo, "FLAG_ENVIAR").toString().trimmed(), QString()) << "nothing handed off";

    c->Desistir();
    EXPECT_TRUE(venda->cdsItem->isEmpty());
    EXPECT_TRUE(venda->cdspagos->isEmpty());
    EXPECT_TRUE(venda->cdsDuplicatas->isEmpty());
}

// What the screens beside the sale form use: the cancel asks first and keeps
// the sale on anything but "SIM"; an item its caller fills is dropped when
// the filling fails; the salesperson goes out to the screens and is checked
// against the items.
TEST_P(ControladorVendaTest, TheOperatorsCancelAsksFirstAndAFilledItemThatFailsIsDropped)
{
    // With no item rung up there is nothing to confirm: the operator is told so and the result is
    // false.
    EXPECT_FALSE(c->CancelarVenda());
    EXPECT_EQ(op.lastText(), S("Nenhuma venda a ser cancelada."));
    ASSERT_EQ(c->AdicionarItem(S("990002")), TEntradaItem::Resultado::Adicionado);
    // append() leaves the data set in the middle of an edit. LancarItem has to drop that record
    // and still pass the exception on; otherwise a half-filled line would stay in the sale and
    // editing() would remain true.
    EXPECT_THROW(c->LancarItem([](kv::DataSet& it) {
        it.append();
        it.setValue(S("DESCRICAO"), S("METADE"));
        throw std::runtime_error("falhou no meio");
    }),
                 std::runtime_error);
    EXPECT_EQ(venda->cdsItem->recordCount(), 1);
    EXPECT_FALSE(venda->cdsItem->editing());

    QSignalSpy vendedor(c.get(), &TControladorVenda::vendedor);
    c->DefinirVendedor(7, S("ANA"));
    ASSERT_EQ(vendedor.count(), 1);
    EXPECT_EQ(vendedor.at(0).at(0).toString(), S("VENDEDOR: ANA"));
    EXPECT_EQ(venda->FIDVendedor, 7);
    // The item was rung up before salesperson 7 was set, so its own value is read back. Adding 1
    // gives a number sure to differ from it, whatever it is.
    const int doItem = venda->cdsItem->value(0, S("ID_VENDEDOR")).toInt();
    EXPECT_FALSE(c->OutroVendedor(doItem + 1)) << "one salesperson per coupon is not asked for";
    par.FrentistaCupom = true;
    EXPECT_TRUE(c->OutroVendedor(doItem + 1)) << "the item was rung up by another salesperson";
    EXPECT_FALSE(c->OutroVendedor(doItem));

    // Button 1 declines, and 99 stands for an answer that is neither button; both must keep the
    // sale. The confirming case comes last because it empties the sale the others need.
    const struct {
        int resposta; // button of the confirmation
        bool cancela;
    } casos[] = {{1, false}, {99, false}, {0, true}};
    for (const auto& k : casos) {
        op.buttons.push_back(k.resposta);
        EXPECT_EQ(c->CancelarVenda(), k.cancela) << k.resposta;
        EXPECT_EQ(op.lastText(), S("ATENÇÃO: Confirma o cancelamento da Venda?"));
        EXPECT_EQ(venda->cdsItem->isEmpty(), k.cancela) << k.resposta;
    }
}

// The periodic resend is sending an older coupon the service does not answer
// when the next sale closes: the sale's hand-off waits for that one coupon,
// not for the resend's whole list, goes out before the rest of it, gets its
// answer and asks about the DANFE, and only then is the sale cleared.
TEST_P(ControladorVendaTest, ASaleClosedWhileTheResendSendsWaitsForThatCouponAndGetsItsAnswer)
{
    // Stops right after Fechar and leaves concluir() to the caller, since the last sale has to be
    // looked at while its closing is still waiting.
    const auto vender = [&](const char* codigo) {
        EXPECT_EQ(c->AdicionarItem(S(codigo)), TEntradaItem::Resultado::Adicionado) << op.lastText().toStdString();
        const int coo = venda->FCupom;
        EXPECT_EQ(c->AdicionarPagamento(1, 50.0), TPagamento::Resultado::Fechar);
        EXPECT_TRUE(c->Fechar()) << op.lastText().toStdString();
        return coo;
    };
    // Two earlier sales the service never answered: the resend's list.
    emissor->settings().padrao = kvsim::RespostaEmissor::Nunca;
    const int antigo1 = vender("990002");
    concluir();
    const int antigo2 = vender("990003");
    concluir();
    ASSERT_TRUE(cupom(antigo1, "PROTOCOLONFCE").toString().isEmpty());
    ASSERT_TRUE(cupom(antigo2, "PROTOCOLONFCE").toString().isEmpty());
    // Dated within the resend's months on the test's clock.
    d->Conexoes().Conexao.execute(S("update CF_CUPOM set DATA_MOVIMENTO = :d where COO in (:a, :b)"),
                                  {{S("d"), relogio.now().date()}, {S("a"), antigo1}, {S("b"), antigo2}});
    // From here an unknown coupon is authorised, and just the two old ones, named by number, stay
    // unanswered. The new sale can therefore get its answer while the resend is still stuck.
    emissor->settings().padrao = kvsim::RespostaEmissor::Autorizar;
    emissor->settings().regras.insert(antigo1, kvsim::RespostaEmissor::Nunca);
    emissor->settings().regras.insert(antigo2, kvsim::RespostaEmissor::Nunca);
    op.messages.clear();

    // The timer's handler is called directly instead of waiting for its interval. The two seconds
    // that follow leave the first old coupon in flight, which the closing below has to run into.
    envio->TimerNotificacaoTimer();
    ASSERT_TRUE(envio->Enviando());
    relogio.advance(2000);

    QSignalSpy respondida(c.get(), &TControladorVenda::nfceRespondida);
    QSignalSpy livre(c.get(), &TControladorVenda::livre);
    // Both start at the opposite of what is expected, so the checks at the end fail if the signal
    // never comes. They are taken inside the signal because the sender's state has moved on by the
    // time concluir() returns.
    bool outroEnvioNaResposta = true, reenvioPendenteNaResposta = false;
    QObject::connect(c.get(), &TControladorVenda::nfceRespondida, [&] {
        outroEnvioNaResposta = envio->Enviando();
        reenvioPendenteNaResposta = envio->Reenviando();
    });
    par.PERGUNTAIMP = false; // the DANFE question is asked
    const int coo = vender("990001");
    // Past the closing's first steps: the request waits for the resend's coupon.
    relogio.advance(1500);
    // One request is queued and the coupon is not yet flagged for sending: the hand-off has not
    // begun. The controller must stay busy with the items in place, as the receipt still needs
    // them.
    EXPECT_EQ(envio->Aguardando(), 1);
    EXPECT_TRUE(cupom(coo, "FLAG_ENVIAR").toString().trimmed().isEmpty()) << "asked inside another send";
    EXPECT_EQ(respondida.count(), 0) << "the wait taken for an answer";
    EXPECT_TRUE(c->Ocupado());
    EXPECT_FALSE(venda->cdsItem->isEmpty()) << "the sale cleared before its answer";

    concluir();
    ASSERT_EQ(respondida.count(), 1);
    EXPECT_EQ(respondida.at(0).at(0).toInt(), coo);
    EXPECT_EQ(respondida.at(0).at(1).toString(), QString());
    EXPECT_EQ(cupom(coo, "FLAG_RETORNO").toString().trimmed(), S("P"));
    EXPECT_FALSE(cupom(coo, "PROTOCOLONFCE").toString().isEmpty());
    EXPECT_EQ(livre.count(), 1);
    ASSERT_FALSE(op.messages.empty());
    // The list was cleared before the resend started, so the first message belongs to this part of
    // the test. The shirt is in the new sale alone, so finding it in the printout shows that this
    // sale's DANFE was printed and not an old one.
    EXPECT_EQ(op.messages[0].text, S("Deseja Fazer a Impressão da NFC-e?"));
    EXPECT_TRUE(QString::fromLatin1(impresso()).contains(S("CAMISETA TESTE")));
    // The sale went between the resend's two coupons; the resend goes on after it.
    EXPECT_FALSE(outroEnvioNaResposta);
    // At the moment of the answer no send was running, yet the resend still had work: the sale
    // went in between. Afterwards the sender is busy again with what was left.
    EXPECT_TRUE(reenvioPendenteNaResposta);
    EXPECT_TRUE(envio->Enviando());
}

KV_INSTANTIATE_STORE_TEST(ControladorVendaTest);

} // namespace
