// Services table of the fiscal component: built-in NFC-e addresses, a
// replacement file in the station folder, versioned and bare keys, "Usar"
// redirection and the error reporting hook.
#include "fiscal/KvNFe.h"

#include "support/TestStation.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The keys differ in shape: a lower-case key (servicoteste_3.10), a suffix that is not a number
// (ServicoTeste_x) and bare keys. RJ and ES redirect to each other, and PE redirects to a section
// that does not exist. Expected values in the tests below depend on these exact entries, so adding
// a version here can change which key wins a lookup.
const QByteArray kServicos = R"(; services used by the tests
[NFCe_SP_H]
URL-QRCode=https://h.sp.test/qrcode
URL-QRCode_2.00=https://h.sp.test/qrcode2
URL-ConsultaNFCe=https://h.sp.test/consulta

[NFe_SP_P]
ServicoTeste_1.00=http://sp.test/v1
servicoteste_3.10=http://sp.test/v310
ServicoTeste_x=http://sp.test/lixo
ServicoTeste=http://sp.test/bare

[NFe_MG_P]
Usar=NFe_SVRS_P

[nfe_svrs_p]
ServicoTeste_4.00=http://svrs.test/v4

[NFe_RJ_P]
Usar=NFe_ES_P

[NFe_ES_P]
Usar=NFe_RJ_P

[NFe_BA_P]
Outro=http://ba.test

[NFe_PE_P]
Usar=NFe_NADA_P
)";

class ServicosTest : public ::testing::Test {
protected:
    kvtest::TestStation station;
};

} // namespace

TEST_F(ServicosTest, BuiltInTableHoldsThePublishedNfceAddresses)
{
    TKvNFe nfe;
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SP", TdfTipoAmbiente::taProducao, "URL-QRCode", 2),
              "https://www.nfce.fazenda.sp.gov.br/qrcode");
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "AC", TdfTipoAmbiente::taHomologacao, "URL-ConsultaNFCe", 1),
              "www.sefaznet.ac.gov.br/nfce/consulta");
    // A bare key answers any version and leaves the requested one.
    EXPECT_DOUBLE_EQ(nfe.LerVersaoDeParams("NFCe", "AC", TdfTipoAmbiente::taProducao, "URL-QRCode", 2), 2.0);
    // Every state has both environments.
    int secoes = 0;
    // State codes have gaps between 11 and 53; those come back as an empty string and are skipped.
    for (int codigo = 11; codigo <= 53; ++codigo) {
        const QString uf = CodigoUFToUF(codigo);
        if (uf.isEmpty())
            continue;
        for (const char* amb : {"P", "H"}) {
            const QString secao = QStringLiteral("NFCe_%1_%2").arg(uf, QLatin1String(amb));
            // The section is read directly, so neither redirection nor the version search can hide
            // a missing entry.
            EXPECT_FALSE(nfe.IniParams().ReadString(secao, "URL-QRCode").isEmpty()) << secao.toStdString();
            ++secoes;
        }
    }
    // 26 states and the Federal District, times two environments. A code wrongly turned into an
    // empty string would be skipped silently by the loop; only this count notices it.
    EXPECT_EQ(secoes, 54);
}

TEST_F(ServicosTest, FileInStationFolderReplacesTheBuiltInTable)
{
    station.write("KvNFeServicos.ini", kServicos);
    TKvNFe nfe;
    // No name was set, so the default already points into the station folder.
    EXPECT_EQ(nfe.Configuracoes().Arquivos().IniServicos(), station.path() + "/KvNFeServicos.ini");
    // Version 2 has its own key, URL-QRCode_2.00, which is preferred to the bare one.
    EXPECT_EQ(nfe.LerURLDeParams("NFCe", "SP", TdfTipoAmbiente::taHomologacao, "URL-QRCode", 2),
              "https://h.sp.test/qrcode2");
    // Replaced completely: the built-in production address is gone.
    EXPECT_THROW(nfe.LerURLDeParams("NFCe", "SP", TdfTipoAmbiente::taProducao, "URL-QRCode", 2), EKvDFeException);

    // A copy saved as UTF-8 with a byte-order mark reads the same.
    station.write("KvNFeServicos.ini", "\xEF\xBB\xBF" + kServicos.mid(kServicos.indexOf('[')));
    // The text written starts at the first '[', so the mark sits right against [NFCe_SP_H], the
    // section looked up below. A new instance is needed because nfe has already loaded its table.
    TKvNFe comBom;
    EXPECT_EQ(comBom.LerURLDeParams("NFCe", "SP", TdfTipoAmbiente::taHomologacao, "URL-QRCode", 2),
              "https://h.sp.test/qrcode2");

    // An empty file name falls back to the built-in table.
    TKvNFe outro;
    // The replacement file is still in the folder and lacks NFCe_SP_P, so the address expected
    // below can come only from the built-in table.
    outro.Configuracoes().Arquivos().setIniServicos("");
    EXPECT_EQ(outro.LerURLDeParams("NFCe", "SP", TdfTipoAmbiente::taProducao, "URL-QRCode", 2),
              "https://www.nfce.fazenda.sp.gov.br/qrcode");
}

TEST_F(ServicosTest, VersionedAndBareKeys)
{
    station.write("KvNFeServicos.ini", kServicos);
    TKvNFe nfe;
    // pedida is the version asked for and encontrada the value the call leaves in its version
    // argument: 0 for a bare key, unchanged when nothing is found.
    struct Caso {
        const char* secao;
        const char* servico;
        double pedida;
        const char* url;
        double encontrada;
    };
    // The highest versioned key not above the request wins, then the bare key. With 1.00 and 3.10
    // present, 4 gives 3.10, 2 gives 1.00, and 0.5 is below both and gets the bare address.
    // Section and key names match in any case, and a missing section yields an empty address
    // instead of an exception.
    const Caso casos[] = {
        {"NFCe_SP_H", "URL-QRCode", 2, "https://h.sp.test/qrcode2", 2},
        {"NFCe_SP_H", "URL-QRCode", 1, "https://h.sp.test/qrcode", 0},
        {"NFCe_SP_H", "url-qrcode", 0, "https://h.sp.test/qrcode", 0},
        {"nfe_sp_p", "ServicoTeste", 4, "http://sp.test/v310", 3.1},
        {"NFe_SP_P", "ServicoTeste", 3.1, "http://sp.test/v310", 3.1},
        {"NFe_SP_P", "ServicoTeste", 2, "http://sp.test/v1", 1},
        {"NFe_SP_P", "ServicoTeste", 0.5, "http://sp.test/bare", 0},
        {"NFe_XX_P", "ServicoTeste", 4, "", 4},
    };
    for (const Caso& c : casos) {
        // The argument is both input and output, so each row needs its own copy.
        double v = c.pedida;
        EXPECT_EQ(nfe.LerServicoChaveDeParams(c.secao, c.servico, v), c.url) << c.secao << " " << c.pedida;
        EXPECT_DOUBLE_EQ(v, c.encontrada) << c.secao << " " << c.pedida;
    }
    EXPECT_DOUBLE_EQ(nfe.LerVersaoDeParams("NFe", "SP", TdfTipoAmbiente::taProducao, "ServicoTeste", 4), 3.1);
}

TEST_F(ServicosTest, RedirectionAndItsErrors)
{
    station.write("KvNFeServicos.ini", kServicos);
    TKvNFe nfe;
    // MG has no ServicoTeste of its own; Usar sends the lookup to NFe_SVRS_P, found although the
    // file spells it in lower case.
    EXPECT_EQ(nfe.LerURLDeParams("NFe", "MG", TdfTipoAmbiente::taProducao, "ServicoTeste", 4), "http://svrs.test/v4");

    // Turns the outcome into text, so a lookup that wrongly succeeds shows up as a mismatch with
    // "no exception".
    const auto mensagem = [&nfe](const char* uf) -> std::string {
        try {
            nfe.LerURLDeParams("NFe", uf, TdfTipoAmbiente::taProducao, "ServicoTeste", 4);
        } catch (const EKvDFeException& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(mensagem("RJ"),
              "Redirecionamento circular detectado: Sessão \"NFe_RJ_P\" no arquivo \"KvNFeServicos\"");
    // BA exists but has neither the service nor a Usar entry, which is reported differently from a
    // missing section.
    EXPECT_EQ(mensagem("BA"),
              "URL para o serviço \"ServicoTeste\" não encontrada na sessão \"NFe_BA_P\" no arquivo \"KvNFeServicos\"");
    // The message names the redirection's target, not NFe_PE_P where the lookup began.
    EXPECT_EQ(mensagem("PE"), "Sessão \"NFe_NADA_P\", não encontrada no arquivo \"KvNFeServicos\"");
    EXPECT_EQ(mensagem("AM"), "Sessão \"NFe_AM_P\", não encontrada no arquivo \"KvNFeServicos\"");

    double v = 1;
    QString url;
    EXPECT_THROW(nfe.LerServicoDeParams("", "SP", TdfTipoAmbiente::taProducao, "X", v, url), EKvDFeException);
    try {
        nfe.LerServicoDeParams("NFe", "", TdfTipoAmbiente::taProducao, "X", v, url);
        // FAIL records the failure and returns without throwing, so the catch below cannot swallow
        // it.
        FAIL();
    } catch (const EKvDFeException& e) {
        EXPECT_STREQ(e.what(), "UF não pode ser vazia");
    }
}

TEST_F(ServicosTest, LoadedOnceUntilAskedAgain)
{
    station.write("KvNFeServicos.ini", kServicos);
    TKvNFe nfe;
    // This first lookup loads the table; the Params set next stay unseen until LerParamsIni runs.
    EXPECT_EQ(nfe.LerURLDeParams("NFe", "MG", TdfTipoAmbiente::taProducao, "ServicoTeste", 4), "http://svrs.test/v4");
    nfe.Configuracoes().WebServices().Params = QStringList{"[NFe_MG_P]", "ServicoTeste=http://novo.test"};
    EXPECT_EQ(nfe.LerURLDeParams("NFe", "MG", TdfTipoAmbiente::taProducao, "ServicoTeste", 4), "http://svrs.test/v4");
    nfe.LerParamsIni(false);
    // The MG section now has its own key, which answers instead of the redirection.
    EXPECT_EQ(nfe.LerURLDeParams("NFe", "MG", TdfTipoAmbiente::taProducao, "ServicoTeste", 4), "http://novo.test");
}

TEST_F(ServicosTest, LogHookSeesErrorsAndMayHandleThem)
{
    TKvNFe nfe;
    QStringList log;
    bool tratar = false;
    // Setting tratado tells GerarException not to throw. tratar is captured by reference, so
    // changing it later alters the hook's answer without installing another.
    nfe.OnGerarLog = [&](const QString& msg, bool& tratado) {
        log << msg;
        tratado = tratar;
    };
    const std::runtime_error causa("disco cheio");
    try {
        nfe.GerarException("Erro ao salvar.", &causa);
        FAIL();
    } catch (const EKvDFeException& e) {
        EXPECT_STREQ(e.what(), "Erro ao salvar.\ndisco cheio");
    }
    ASSERT_EQ(log.size(), 1);
    // The log line carries the "ERRO: " prefix, which the exception text does not.
    EXPECT_EQ(log.at(0), "ERRO: Erro ao salvar.\ndisco cheio");

    tratar = true;
    EXPECT_NO_THROW(nfe.GerarException("tratado"));
    EXPECT_EQ(log.size(), 2);

    // File writer failures go the same way and report false.
    EXPECT_FALSE(nfe.Gravar("", "<a/>"));
    // tratar is still true here, so the hook handles this failure as well.
    EXPECT_TRUE(log.last().contains("Nome de arquivo não informado"));
}

TEST_F(ServicosTest, WriterKeepsUtf8AndAddsTheDeclaration)
{
    TKvNFe nfe;
    ASSERT_TRUE(nfe.Gravar("nota.xml", "<a>Feijão<-><-></a>"));
    // A relative name lands in the station's Docs folder, while the full path used further down is
    // kept as given. The "<->" marks are dropped from the output.
    EXPECT_EQ(station.read("Docs/nota.xml"),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>Feij\xc3\xa3o</a>"));
    // Another declaration gives way: the bytes are UTF-8 whatever it said.
    ASSERT_TRUE(nfe.Gravar(station.file("x/latin.xml"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><b>\u00e7</b>"));
    EXPECT_EQ(station.read("x/latin.xml"), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><b>\xc3\xa7</b>"));
}
