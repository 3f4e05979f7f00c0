// The sale screen's receipt printer: set-up from a table of station
// settings (with the text-file fallback), the station identity, the status
// check with a printer answering every combination of states, and the
// texts of the receipts and slips against golden files.
#include "VendaFixture.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "support/FakeClock.h"

#include "printing/KvPosPrinter.h"
#include "printing/KvRelatorioModelo.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ImpressoraVenda.h"
#include "sale/uFormPrincipal.h"
#include "support/Golden.h"
#include "support/ScriptedPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>

using namespace vendatest;

namespace {

// Spaces are only there for reading: "10 04 01" becomes the three bytes 0x10, 0x04 and 0x01, so
// commands and answers can be written grouped by byte.
QByteArray hx(const char* h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

// A file that cannot be opened gives a null string, the same to the callers' contains() checks as
// an empty file, so a receipt that was never printed shows up as missing text.
QString lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Compares with tests/sale/data/comprovantes/<nome>; KV_ATUALIZAR_GOLDEN=1 rewrites it.
void compararGolden(const QStringList& linhas, const char* nome)
{
    // The last line gets its newline too, so a golden file ends in one; an empty list would
    // compare as a single newline.
    const QString obtido = linhas.join(u'\n') + u'\n';
    const QString caminho = QStringLiteral(KV_TEST_DATA_DIR "/comprovantes/") + QLatin1String(nome);
    kvtest::compararGolden(obtido, caminho);
}

} // namespace

// ---- set-up -------------------------------------------------------------------

class ConfigImpressora : public VendaFixture {
protected:
    // Declared before the printer object, so the clock exists while imp is being constructed and
    // is still there when imp is destroyed.
    kvtest::FakeClock clock;
    TImpressoraVenda imp;

    // A null configGeral means that no ConfigGeral.ini is written, which is not the same as an
    // empty one: isNull() is false for "", and that would create an empty file. The printer is
    // then set up from the station folder alone.
    void configurar(const QByteArray& configGeral, int paginacao = 0, const QString& logo = {})
    {
        if (!configGeral.isNull())
            st.write(QStringLiteral("ConfigGeral.ini"), configGeral);
        imp.ConfigurarImpressora(st.path(), paginacao, logo);
    }
    // The text model prints into this file of the station folder. It is the port expected when the
    // settings name none that can be used.
    QString arquivoTexto() const { return QDir(st.path()).filePath(QStringLiteral("Impressao.txt")); }
};

TEST_F(ConfigImpressora, SettingsTable)
{
    // Stands in for a network printer and must outlive the loop, because the rows that use tcp
    // connect to it while the printer is being activated.
    kvtest::ScriptedPrinter rede;
    const QString tcp = rede.portString();
    const QString saida = st.file(QStringLiteral("saida.txt"));
    struct Caso {
        const char* nome;
        QByteArray ini;
        TKvPosPrinterModelo modelo;
        QString porta;     // empty: the text file of the station
        bool aviso;        // the fall-back message was shown
        int tipoImp;
        QString modeloDanfe; // "" none, "NFCE" or "GENERICA"
        QString fastFile;
    };
    // Each row is a whole ConfigGeral.ini with the state it must lead to. Keys left out test the
    // defaults: the generic row has no TIPOIMP and expects 0, and the row without a file ends up
    // with the text model and the NFCE template. IMPMODELO=40 matches no model and becomes text,
    // yet keeps the configured port and shows no message.
    const Caso casos[] = {
        {"no file", QByteArray(), ppTexto, {}, false, 0, QStringLiteral("NFCE"), QStringLiteral("DANFeNFCe5_00.fr3")},
        {"text model ignores the port", "[PDV]\nIMPMODELO=0\nIMPPORTA=" + tcp.toUtf8() + "\nTIPOIMP=2\n", ppTexto, {},
         false, 2, {}, {}},
        {"empty port fails and falls back", "[PDV]\nIMPMODELO=1\nTIPOIMP=2\n", ppTexto, {}, true, 2, {}, {}},
        {"external model falls back", "[PDV]\nIMPMODELO=12\nIMPPORTA=" + saida.toUtf8() + "\nTIPOIMP=2\n", ppTexto,
         {}, true, 2, {}, {}},
        {"brand on the network", "[PDV]\nIMPMODELO=2\nIMPPORTA=" + tcp.toUtf8() + "\nTIPOIMP=2\n", ppEscBematech, tcp,
         false, 2, {}, {}},
        {"reduced template keeps the model", "[PDV]\nIMPMODELO=8\nIMPPORTA=" + saida.toUtf8() + "\nTIPOIMP=1\n",
         ppEscPosStar, saida, false, 1, QStringLiteral("NFCE"), QStringLiteral("DANFeNFCe[Reduzida].fr3")},
        {"generic template prints ESC/POS", "[PDV]\nIMPMODELO=3\nIMPPORTA=" + saida.toUtf8() + "\nIMPGENERICA=S\nIMPMARGEM=1,5\n",
         ppEscPosEpson, saida, false, 0, QStringLiteral("GENERICA"), QStringLiteral("DANFeNFCe5_00.fr3")},
        {"unknown model number", "[PDV]\nIMPMODELO=40\nIMPPORTA=" + saida.toUtf8() + "\nTIPOIMP=2\n", ppTexto, saida,
         false, 2, {}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The rows share one station folder, so the file of the row before has to go; otherwise a
        // row with a null ini would read those settings instead of none.
        QFile::remove(st.file(QStringLiteral("ConfigGeral.ini")));
        op.messages.clear();
        // A new object for each row keeps template paths, model and flags from carrying over; the
        // checks below for empty FastFile values depend on that.
        TImpressoraVenda nova;
        if (!c.ini.isNull())
            st.write(QStringLiteral("ConfigGeral.ini"), c.ini);
        nova.ConfigurarImpressora(st.path(), 0, {});
        EXPECT_EQ(nova.KvPosPrinter1.Modelo(), c.modelo);
        EXPECT_EQ(nova.KvPosPrinter1.Porta(), c.porta.isEmpty() ? arquivoTexto() : c.porta);
        EXPECT_TRUE(nova.KvPosPrinter1.Ativo());
        // Fatal on purpose, since messages[0] is read next and would be out of range if no message
        // had been shown.
        ASSERT_EQ(op.messages.size(), c.aviso ? 1u : 0u);
        if (c.aviso) {
            EXPECT_TRUE(op.messages[0].text.startsWith(QStringLiteral("Erro ao ativar impressora: ")));
            EXPECT_TRUE(op.messages[0].text.endsWith(QStringLiteral(" será ativada a impressora como texto")));
            EXPECT_EQ(op.messages[0].title, QStringLiteral("Erro"));
        }
        EXPECT_EQ(nova.vTipoImpressao, c.tipoImp);
        // Points at the template DANFE the row expects, or is null when the row uses no template
        // and KvECF1 must be the one in charge. The checks that follow compare addresses with it.
        const TKvNFeDANFCEFR* d = c.modeloDanfe == QLatin1String("NFCE")       ? &nova.KvNFCE
                                  : c.modeloDanfe == QLatin1String("GENERICA") ? &nova.KvNFCEGeneric
                                                                               : nullptr;
        // Only the chosen DANFE may have a template file. With d null both comparisons are false,
        // so both FastFile values must be empty.
        EXPECT_EQ(!nova.KvNFCE.FastFile().isEmpty(), d == &nova.KvNFCE);
        EXPECT_EQ(!nova.KvNFCEGeneric.FastFile().isEmpty(), d == &nova.KvNFCEGeneric);
        EXPECT_EQ(nova.fModImp, d == &nova.KvNFCEGeneric ? QStringLiteral("GENERICA") : QString());
        // DanfeNFCe() hands out the active DANFE by its base class, so both sides are cast to that
        // base to compare the identity of the objects and not their contents.
        EXPECT_EQ(static_cast<const TKvNFeDANFCEClass*>(&nova.DanfeNFCe()),
                  d ? static_cast<const TKvNFeDANFCEClass*>(d) : &nova.KvECF1);
        if (d) {
            EXPECT_EQ(d->FastFile(), QDir(st.path()).filePath(QStringLiteral("danfe/")) + c.fastFile);
            EXPECT_EQ(d->FastFileEvento(), QDir(st.path()).filePath(QStringLiteral("danfe/EventosNFCe.fr3")));
            EXPECT_EQ(d->FastFileInutilizacao(), QDir(st.path()).filePath(QStringLiteral("danfe/INUTILIZACAONFCE.fr3")));
            // The generic row sets IMPMARGEM=1,5 with a decimal comma and must arrive as 1.5; the
            // NFCE rows do not set the key and get the default of 0.6.
            EXPECT_EQ(d->MargemEsquerda, d == &nova.KvNFCEGeneric ? 1.5 : 0.6);
            EXPECT_EQ(d->Impressora, d == &nova.KvNFCEGeneric ? QStringLiteral("1") : QString());
            EXPECT_TRUE(QFileInfo::exists(d->FastFile()));
            EXPECT_FALSE(d->MostraPreview);
        }
        // Several rows open the same output file or the same scripted printer, so this row's port
        // is given up before the next one is activated.
        nova.KvPosPrinter1.Desativar();
    }
}

TEST_F(ConfigImpressora, SpacingCodePageLogoAndFlags)
{
    const QString logo = st.file(QStringLiteral("logo.bmp"));
    // Two bytes are no complete bitmap, but set-up accepts the logo: what the test separates is a
    // file that exists from one that does not.
    st.write(QStringLiteral("logo.bmp"), "BM");
    // The second argument, 2, is the code page number and comes out as pc850 below. The logo path
    // is passed in as well, while IMPLOGO=S in the file turns its use on.
    configurar("[PDV]\nIMPESPLINHA=30\nIMPESPCUPOM=2\nTIPOIMP=2\nIMPLOGO=S\nNAOFISCAL=S\nATACADO=S\nAUTOPOSTO=S\n"
               "ENCABAST=S\nENCTOTBRUTO=N\n[POSTO]\nDECIMAL=2\n",
               2, logo);
    EXPECT_EQ(imp.KvPosPrinter1.EspacoEntreLinhas, 30);
    EXPECT_EQ(imp.KvPosPrinter1.LinhasEntreCupons, 2);
    EXPECT_EQ(imp.KvPosPrinter1.PaginaDeCodigo, pc850);
    EXPECT_EQ(imp.KvECF1.Logo, logo);
    EXPECT_TRUE(imp.Config.NAOFISCAL && imp.Config.ATACADO && imp.Config.AUTOPOSTO && imp.Config.ENCABAST);
    EXPECT_FALSE(imp.Config.ENCTOTBRUTO);
    EXPECT_EQ(imp.Config.DECIMALPOSTO, QStringLiteral("2"));
    // Yes/no keys are on only for exactly "S"; a logo file that is missing is not used.
    TImpressoraVenda outra;
    st.write(QStringLiteral("ConfigGeral.ini"), "[PDV]\nNAOFISCAL=s\nIMPLOGO=S\nTIPOIMP=2\n");
    // Page 9 lies outside the 0 to 6 that PaginaCodigo maps one to one, so it ends as pcNone. The
    // ini leaves out the spacing keys too, which makes 25 and 5 below the defaults.
    outra.ConfigurarImpressora(st.path(), 9, st.file(QStringLiteral("nao_existe.bmp")));
    EXPECT_FALSE(outra.Config.NAOFISCAL);
    EXPECT_TRUE(outra.KvECF1.Logo.isEmpty());
    EXPECT_EQ(outra.KvPosPrinter1.PaginaDeCodigo, pcNone);
    EXPECT_EQ(outra.KvPosPrinter1.EspacoEntreLinhas, 25);
    EXPECT_EQ(outra.KvPosPrinter1.LinhasEntreCupons, 5);
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(TImpressoraVenda::PaginaCodigo(i), TKvPosPaginaCodigo(i));
    st.write(QStringLiteral("params.ini"), "[CONFIG]\nPAGINACAO=5\n");
    EXPECT_EQ(TImpressoraVenda::LerPaginacao(st.file(QStringLiteral("params.ini"))), 5);
    // A missing file is not an error: the page number read from it is 0, as if nothing had been
    // configured.
    EXPECT_EQ(TImpressoraVenda::LerPaginacao(st.file(QStringLiteral("falta.ini"))), 0);
}

TEST_F(ConfigImpressora, FallbackPrintsIntoTheTextFile)
{
    // Nothing is expected to listen on port 1 of the local machine, so activation fails and the
    // text model takes over after one message.
    configurar("[PDV]\nIMPMODELO=1\nIMPPORTA=TCP:127.0.0.1:1\nTIPOIMP=2\n");
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(imp.KvPosPrinter1.Modelo(), ppTexto);
    // Printing goes through KvECF1 to show that it follows the printer into the text file after
    // the fall-back. The tags are removed on the way: "<n>x</n>" must arrive as a plain x on the
    // line after the title.
    imp.KvECF1.ImprimirRelatorio({QStringLiteral("RECIBO DE TESTE"), QStringLiteral("<n>x</n>")});
    const QString texto = lerArquivo(arquivoTexto());
    EXPECT_TRUE(texto.contains(QStringLiteral("RECIBO DE TESTE\nx"))) << texto.toStdString();
    EXPECT_FALSE(texto.contains(u'<'));
}

TEST_F(ConfigImpressora, TemplateDanfeIsUsedAndItsTemplatesAreCopiedWhenMissing)
{
    // A template the store edited stays; the missing ones come from the program.
    st.write(QStringLiteral("danfe/EventosNFCe.fr3"), "modelo da loja");
    configurar("[PDV]\nTIPOIMP=1\n");
    // Without IMPMODELO the text model is the configured one and not a fall-back, so no message
    // may appear.
    EXPECT_TRUE(op.messages.empty());
    EXPECT_EQ(static_cast<TKvNFeDANFCEClass*>(&imp.DanfeNFCe()), static_cast<TKvNFeDANFCEClass*>(&imp.KvNFCE));
    EXPECT_EQ(st.read(QStringLiteral("danfe/EventosNFCe.fr3")), QByteArray("modelo da loja"));
    for (const char* m : {"DANFeNFCe5_00.fr3", "DANFeNFCe[Reduzida].fr3", "INUTILIZACAONFCE.fr3"}) {
        // Read back from the station folder and compared with the template built into the program:
        // a copy that is cut short or wrongly encoded would fail here, not just a missing one.
        const QByteArray copiado = st.read(QStringLiteral("danfe/") + QLatin1String(m));
        EXPECT_FALSE(copiado.isEmpty()) << m;
        EXPECT_EQ(QString::fromUtf8(copiado), KvModeloInterno(QStringLiteral("danfe/") + QLatin1String(m))) << m;
    }
}

// ---- station and status -------------------------------------------------------

class EstacaoImpressora : public LojaVendaFixture {
protected:
    kvtest::FakeClock clock;
    TImpressoraVenda imp;
    // Collects the texts passed to OnTextoECF, in order, so that a test can check what was
    // announced as well as the value left in TextoECF.
    QStringList textos;

    void SetUp() override
    {
        LojaVendaFixture::SetUp();
        imp.OnTextoECF = [this](const QString& t) { textos << t; };
    }
};

TEST_F(EstacaoImpressora, FirstStartCreatesTheStationRow)
{
    // The serial number comes from CHAVES. With no ECF row for it yet, IdentificarEstacao has to
    // create one, with the values checked below.
    exec(QStringLiteral("insert into CHAVES (SERIAL) values ('PDV-0042')"));
    // An invalid date is put in first, so that the check on vDataECF proves that identification
    // filled it in.
    d->Valores().vDataECF = QDate();
    imp.IdentificarEstacao(d->Pecas());
    EXPECT_EQ(d->Valores().FSerie, QStringLiteral("PDV-0042"));
    ASSERT_EQ(d->Tabelas().QryECF.recordCount(), 1);
    const kv::DataSet& r = d->Tabelas().QryECF;
    EXPECT_EQ(r.value(0, QStringLiteral("TIPO")).toString(), QStringLiteral("NFC-E"));
    EXPECT_EQ(r.value(0, QStringLiteral("VERSAO_SB")).toString(), QStringLiteral("1.0.0"));
    EXPECT_EQ(r.value(0, QStringLiteral("ECF_CAIXA")).toInt(), 1);
    EXPECT_EQ(r.value(0, QStringLiteral("ECF_LOJA")).toString(), QStringLiteral("1"));
    EXPECT_EQ(d->Valores().vDataECF, d->Servicos().DataHoje());

    // A second start finds it and shows its brand.
    exec(QStringLiteral("update ECF set MARCA = 'BEMATECH' where SERIAL = 'PDV-0042'"));
    imp.IdentificarEstacao(d->Pecas());
    // Identification must be repeatable: a second insert for the same serial would leave two rows
    // for one station.
    EXPECT_EQ(d->Conexoes().Conexao.scalar(QStringLiteral("select count(*) from ECF")).toInt(), 1);
    EXPECT_EQ(textos.last(), QStringLiteral("BEMATECH"));
    EXPECT_EQ(imp.TextoECF, QStringLiteral("BEMATECH"));
}

TEST_F(EstacaoImpressora, StatusOfAPrinterInEachCombinedState)
{
    exec(QStringLiteral("insert into CHAVES (SERIAL) values ('PDV-1')"));
    // This brand is the text shown when there is nothing else to report, hence "EPSON" in the rows
    // where the printer is ready.
    exec(QStringLiteral("insert into ECF (SERIAL, MARCA) values ('PDV-1', 'EPSON')"));
    imp.IdentificarEstacao(d->Pecas());

    kvtest::ScriptedPrinter impressora;
    // Identification (asked once per activation for the cheque station).
    for (int sub : {0x41, 0x42, 0x43, 0x44})
        impressora.responder(hx("1D 49") + char(sub), QByteArray("_X", 2) + '\0');
    impressora.responder(hx("1D 49 32"), hx("00"));
    imp.KvPosPrinter1.setModelo(ppEscPosEpson);
    imp.KvPosPrinter1.setPorta(impressora.portString());

    // Answer bytes of 10 04 01, 10 04 02 and 10 04 04; 16 12 12 is a printer at rest.
    const struct {
        const char* estado;
        QByteArray b1, b2, b4;
        bool pronta;
        const char* texto;
    } casos[] = {
        {"ready", hx("16"), hx("12"), hx("12"), true, "EPSON"},
        {"no paper and off-line", hx("1E"), hx("32"), hx("12"), false, "Impressora Off-line"},
        {"no paper", hx("16"), hx("32"), hx("12"), false, "Impressora Sem papel"},
        {"paper sensor and near end", hx("16"), hx("12"), hx("7E"), false, "Impressora Sem papel"},
        {"cover open and drawer open", hx("12"), hx("16"), hx("12"), false, "Tampa Aberta!"},
        {"error and no paper", hx("36"), hx("32"), hx("12"), false, "EPSON"},
        {"error", hx("36"), hx("12"), hx("12"), false, "EPSON"},
        {"printing", hx("56"), hx("12"), hx("12"), false, "Imprimindo"},
        {"drawer open", hx("12"), hx("12"), hx("12"), true, "Gaveta Aberta"},
        {"drawer open and paper near end", hx("12"), hx("12"), hx("1E"), true, "Gaveta Aberta"},
        {"paper near end", hx("16"), hx("12"), hx("1E"), true, "EPSON"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.estado);
        // All three answers are set again for each row, even those at rest, so that no state is
        // left over from the row before.
        impressora.responder(hx("10 04 01"), c.b1);
        impressora.responder(hx("10 04 02"), c.b2);
        impressora.responder(hx("10 04 04"), c.b4);
        // Result and text are checked separately because they do not follow each other: an open
        // drawer is reported but still ready, while an error shows the plain brand and is not
        // ready.
        EXPECT_EQ(imp.StatusImpressora(), c.pronta);
        EXPECT_EQ(imp.TextoECF, QString::fromUtf8(c.texto));
    }

    // A port that only takes bytes.
    imp.KvPosPrinter1.setPorta(st.file(QStringLiteral("saida.txt")));
    // Such a port cannot answer a status request, so the printer counts as ready and the text says
    // why nothing was asked.
    EXPECT_TRUE(imp.StatusImpressora());
    EXPECT_EQ(imp.TextoECF, QStringLiteral("Não Serial!"));
    // A printer that cannot be reached: the error text, not ready.
    imp.KvPosPrinter1.setPorta(QStringLiteral("TCP:127.0.0.1:1"));
    EXPECT_FALSE(imp.StatusImpressora());
    EXPECT_NE(imp.TextoECF, QStringLiteral("EPSON"));
    EXPECT_FALSE(imp.TextoECF.isEmpty());
}

// ---- receipts and slips -------------------------------------------------------

class Comprovantes : public LojaVendaFixture {
protected:
    // A fixed moment keeps the times taken from this clock the same in each run, as the golden
    // files need.
    kvtest::FakeClock clock{QDateTime(QDate(2026, 3, 4), QTime(15, 16, 17))};
    // Declared before c, which is built from *venda, so that c is destroyed first.
    std::unique_ptr<TVenda> venda;
    std::unique_ptr<TComprovantesVenda> c;

    void SetUp() override
    {
        LojaVendaFixture::SetUp();
        exec(QStringLiteral("update CONTRIBUINTE set RAZAOSOCIAL = 'LOJA <DEMO> LTDA', CNPJ = '12345678000195', "
                            "IE = '123456789', ENDERECO = 'RUA DAS FLORES', NUMERO = '100', COMPLEMENTO = '', "
                            "BAIRRO = 'CENTRO', FONE1 = '1933334444'"));
        // The update above went straight to the database. The open dataset that the header is
        // printed from has to be read again to show the new company data.
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
        d->Valores().FSerie = QStringLiteral("PDV-7");
        venda = std::make_unique<TVenda>(st.path());
        venda->CriarDataSetsVenda();
        c = std::make_unique<TComprovantesVenda>(*venda, d->Pecas());
        c->FIDUsuario = 2;
        c->FNomeUsuario = QStringLiteral("CAIXA");
        // The server's date has to be fetched before the till is opened, since abrirCaixa is given
        // DataHoje() for user 2, the same user the slips are made for.
        d->Servicos().AtualizaDataHora();
        abrirCaixa(2, d->Servicos().DataHoje());
    }
    void produto(int id, const char* tipo)
    {
        exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, TIPO) values (:id, 'P', :t)"),
             {{QStringLiteral("id"), id}, {QStringLiteral("t"), QString::fromLatin1(tipo)}});
    }
    void item(const vendatest::Item& i, const char* cozinha = "N", const char* bico = "")
    {
        // After posting, the dataset is expected to stand on the new row, so the edit below adds
        // the kitchen flag and BICO to that same item.
        postarItem(*venda, i, 15);
        kv::DataSet& ds = *venda->cdsItem;
        ds.edit();
        ds.setValue(QStringLiteral("FLAG_COZINHA"), QString::fromLatin1(cozinha));
        ds.setValue(QStringLiteral("BICO"), QString::fromLatin1(bico));
        ds.post();
    }
    void cupom(const QString& serial, const QDate& data)
    {
        // Static, so the numbers go on rising through the whole run and no two coupons inserted
        // here share a COO.
        static int coo = 1;
        exec(QStringLiteral("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO) values (:c, :s, :d)"),
             {{QStringLiteral("c"), coo++}, {QStringLiteral("s"), serial}, {QStringLiteral("d"), data}});
    }
};

TEST_F(Comprovantes, NonFiscalReceipt)
{
    item({123, QStringLiteral("ARROZ TIPO 1 PACOTE DE CINCO QUILOS MARCA <BOA> EMBALAGEM ECONOMICA"), 2, 10.5, 1}, "N");
    item({7, QStringLiteral("ITEM CANCELADO"), 1, 3, 0, 0, 0, QStringLiteral("S")});
    item({45, QStringLiteral("CAFE"), 1.5, 20, 0, 0.5});
    kv::DataSet& ds = *venda->cdsItem;
    // Back to the first item, the rice: the extra description and the shared discount must land on
    // that line and not on the last one posted.
    ds.first();
    ds.edit();
    ds.setValue(QStringLiteral("DESCRICAO_ADIC"), QStringLiteral("LOTE 9"));
    ds.setValue(QStringLiteral("DESCONTO_RAT"), 0.25);
    ds.post();
    postarForma(*venda, QStringLiteral("01"), 30);
    postarForma(*venda, QStringLiteral("02"), 20);
    kv::DataSet& fp = *venda->cdsForma;
    fp.first();
    fp.edit();
    fp.setValue(QStringLiteral("DESCRICAO"), QStringLiteral("DINHEIRO"));
    fp.post();
    fp.next();
    fp.edit();
    fp.setValue(QStringLiteral("DESCRICAO"), QStringLiteral("CARTAO DE CREDITO PARCELADO LOJA"));
    fp.post();
    venda->vTroco = 0.75;

    QStringList rel;
    // The note carries a printer tag, as someone could type it at the till. It has to come out as
    // text.
    c->ImprimirCupomNaoFiscal(rel, 15, QStringLiteral("ENTREGAR <abre_gaveta> APOS AS 18H"));
    // The server's time is not the test clock's.
    static const QRegularExpression hora(QStringLiteral("^DATA/HORA: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"));
    for (QString& l : rel)
        l.replace(hora, QStringLiteral("DATA/HORA: dd/mm/aaaa hh:mm:ss"));
    compararGolden(rel, "nao_fiscal.txt");
    // Fails on a line where the typed tag is still live. Once escaped, its '<' stands inside
    // ignorar_tags, in the form HeaderNeedsTheCompanyRow shows for the company name.
    for (const QString& l : rel)
        EXPECT_FALSE(l.contains(QStringLiteral("<abre_gaveta>")) && !l.contains(QStringLiteral("<ignorar_tags><")));
}

TEST_F(Comprovantes, NonFiscalReceiptWithEveryItemCancelled)
{
    item({1, QStringLiteral("X"), 1, 5, 0, 0, 0, QStringLiteral("S")});
    // The receipt is added to the caller's list, so a line that was already there must stay first.
    QStringList rel{QStringLiteral("antes")};
    c->ImprimirCupomNaoFiscal(rel, 3, {});
    EXPECT_EQ(rel.first(), QStringLiteral("antes"));
    // A cancelled item is not counted. The line fills 48 columns: 9 for the label, 38 spaces and 1
    // digit; in the total below it is 9 + 35 + 4.
    EXPECT_TRUE(rel.contains(QStringLiteral("QTD ITENS") + QString(38, u' ') + u'0'));
    EXPECT_TRUE(rel.contains(QStringLiteral("TOTAL    ") + QString(35, u' ') + QStringLiteral("0,00")));
    EXPECT_FALSE(rel.join(u'\n').contains(QStringLiteral("Obs:")));
}

TEST_F(Comprovantes, KitchenTicketCountsOnlyThisStationsCoupons)
{
    produto(1, "8");
    produto(2, "0");
    produto(3, "8");
    item({1, QStringLiteral("PIZZA GRANDE DE CALABRESA COM BORDA"), 1, 45}, "S");
    item({2, QStringLiteral("REFRIGERANTE"), 2, 6});
    item({3, QStringLiteral("ESFIHA"), 3, 4, 0, 0, 0, QStringLiteral("S")}, "S");
    const QDate hoje = d->Servicos().DataHoje();
    cupom(QStringLiteral("PDV-7"), hoje);
    cupom(QStringLiteral("PDV-7"), hoje);
    cupom(QStringLiteral("PDV-9"), hoje); // another station's
    cupom(QStringLiteral("PDV-7"), hoje.addDays(-1));
    // Of the four coupons only two are both of today and of PDV-7, the serial given in SetUp. The
    // other two differ in one point each, the station or the day.
    EXPECT_EQ(c->NumeroComanda(), 2);

    QStringList rel;
    c->ImprimirComanda(rel, {}, 15);
    compararGolden(rel, "comanda.txt");

    QStringList comObs;
    c->ImprimirComanda(comObs, QStringLiteral("*SEM CEBOLA"), 15);
    compararGolden(comObs, "comanda_obs.txt");
}

TEST_F(Comprovantes, KitchenTicketOnlyForKitchenItemsOrAnObservation)
{
    produto(2, "8");
    item({2, QStringLiteral("REFRIGERANTE"), 2, 6});
    QStringList rel{QStringLiteral("intacta")};
    c->ImprimirComanda(rel, {}, 1);
    // Type 8 alone does not bring a ticket out: with the kitchen flag at N and no observation, the
    // list must come back untouched.
    EXPECT_EQ(rel, QStringList{QStringLiteral("intacta")});
    // Kitchen items without type 8: the header block and no item line.
    kv::DataSet& ds = *venda->cdsItem;
    ds.first();
    ds.edit();
    ds.setValue(QStringLiteral("FLAG_COZINHA"), QStringLiteral("S"));
    ds.post();
    // Changes the type after the item was posted, so the ticket has to read it from PRODUTOS at
    // the time of printing.
    exec(QStringLiteral("update PRODUTOS set TIPO = '0'"));
    c->ImprimirComanda(rel, {}, 1);
    // 16 lines in all: the one already in the list and 15 added by the ticket, the last being the
    // closing rule of 46 dashes. An item line would make it more.
    EXPECT_EQ(rel.size(), 1 + 6 + 8 + 1);
    EXPECT_EQ(rel.last(), QString(46, u'-'));
}

TEST_F(Comprovantes, CreditSlip)
{
    item({10, QStringLiteral("GASOLINA COMUM ADITIVADA"), 20.5, 5.99, 2.5, 0, 0, QStringLiteral("N")}, "N", "03");
    item({11, QStringLiteral("OLEO"), 1, 30, 0, 1.2}, "N", "");
    item({12, QStringLiteral("CANCELADO"), 1, 9, 0, 0, 0, QStringLiteral("S")});
    c->Cliente = {QStringLiteral("123.456.789-09"), QStringLiteral("ABC-1D23"), QStringLiteral("45000"),
                  QStringLiteral("JOSE <DA> SILVA")};
    QStringList rel;
    c->ImprimirComprovanteCredito(rel, 151.5, QStringLiteral("55 - VALE: 900"), 15);
    compararGolden(rel, "credito.txt");
    // The plate was entered as ABC-1D23; the slip prints it without the hyphen.
    EXPECT_TRUE(rel.contains(QStringLiteral("PLACA : ABC1D23")));

    c->FDescontoVale = true;
    // A second list, because the slip is appended: reusing rel would put both versions into the
    // comparison.
    QStringList detalhado;
    c->ImprimirComprovanteCredito(detalhado, 151.5, QStringLiteral("55 - VALE: 900"), 15);
    compararGolden(detalhado, "credito_desconto_vale.txt");
}

TEST_F(Comprovantes, WalletSlipCopies)
{
    QStringList cliente, lojista;
    c->ImprimirComprovanteCarteira(cliente, QStringLiteral("PIX"), 25, 1);
    c->ImprimirComprovanteCarteira(lojista, QStringLiteral("PIX"), 25, 2);
    compararGolden(cliente, "carteira_via1.txt");
    EXPECT_TRUE(lojista.contains(QStringLiteral("************* Via Lojista **************")));
    // The last argument picks the copy. Equal sizes show that the shop's copy has the same number
    // of lines as the customer's, whose full text the golden file holds.
    EXPECT_EQ(lojista.size(), cliente.size());
}

TEST_F(Comprovantes, HeaderNeedsTheCompanyRow)
{
    QStringList rel;
    c->ImprimirCabecalho(rel);
    ASSERT_EQ(rel.size(), 6);
    // An empty complement still keeps the space after the number.
    EXPECT_EQ(rel[3], QStringLiteral("RUA DAS FLORES, 100 "));
    // Only the '<' is wrapped. Without it the rest of "<DEMO>" can no longer be read as a tag, so
    // the '>' stays as it is.
    EXPECT_EQ(rel[1], QStringLiteral("LOJA <ignorar_tags><</ignorar_tags>DEMO> LTDA"));
    d->Tabelas().CONTRIBUINTE.close();
    // With the company dataset closed the header must fail loudly, so that no receipt goes out
    // without the shop's identification.
    EXPECT_THROW(c->ImprimirCabecalho(rel), std::exception);
}

// ---- the sale form ------------------------------------------------------------


TEST_F(EstacaoImpressora, FormSetsThePrinterUpWhenCreated)
{
    exec(QStringLiteral("insert into CHAVES (SERIAL) values ('PDV-3')"));
    exec(QStringLiteral("insert into ECF (SERIAL, MARCA) values ('PDV-3', 'DARUMA')"));
    // The code page comes from params.ini, which the form reads in full only when shown.
    st.write(QStringLiteral("params.ini"), "[CONFIG]\nPAGINACAO=4\n");
    // The external command set is never attached: the station still starts and prints as text.
    st.write(QStringLiteral("ConfigGeral.ini"), "[PDV]\nIMPMODELO=12\nTIPOIMP=2\nNAOFISCAL=S\nATACADO=S\n");
    // The rows and files above must be in place first, since the constructor already identifies
    // the station and sets up the printer. The form is never shown in this test.
    TFormVenda f(d->Pecas());
    EXPECT_EQ(f.KvPosPrinter1->PaginaDeCodigo, pc860);
    EXPECT_EQ(f.KvPosPrinter1->Modelo(), ppTexto);
    // The receipts must go through the form's own printer object; with a second one, the code page
    // and model checked above would not apply to what KvECF1 prints.
    EXPECT_EQ(f.KvECF1->PosPrinter(), f.KvPosPrinter1);
    ASSERT_EQ(op.messages.size(), 1u) << op.lastText().toStdString();
    EXPECT_TRUE(op.messages[0].text.contains(QStringLiteral("Nenhum Modelo Externo atribuído")));
    EXPECT_TRUE(f.NAOFISCAL);
    EXPECT_TRUE(f.ATACADO);
    EXPECT_EQ(d->Valores().FSerie, QStringLiteral("PDV-3"));
    EXPECT_EQ(f.findChild<QLabel*>(QStringLiteral("LabelECF"))->text(), QStringLiteral("DARUMA"));
    // A text-file printer only takes bytes.
    EXPECT_TRUE(f.StatusImpressora());
    EXPECT_EQ(f.LabelECF->text(), QStringLiteral("Não Serial!"));
    // Filled first, so that the empty text after LimparMemo() proves it was cleared and not just
    // never written.
    f.mBobina->setPlainText(QStringLiteral("x"));
    f.LimparMemo();
    EXPECT_TRUE(f.findChild<QPlainTextEdit*>(QStringLiteral("mBobina"))->toPlainText().isEmpty());

    QStringList rel;
    f.ImprimirComprovanteCarteira(rel, QStringLiteral("PIX"), 1, 2);
    EXPECT_TRUE(rel.contains(QStringLiteral("************* Via Lojista **************")));
}
