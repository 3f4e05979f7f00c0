// params.ini and TEF.ini as the station reads and writes them: the format's
// defaults for a missing file or key, switches on only for exactly "S",
// decimals with the comma, secrets enciphered, and writes that keep the rest.
#include "core/ArquivosEstacao.h"
#include "core/uFuncoes.h"
#include "platform/Texto.h"
#include "support/TestStation.h"

#include <QFile>
#include <gtest/gtest.h>

using kv::config::Arquivo;
using kv::config::TArquivoEstacao;

namespace {
} // namespace

// Each row gives the content of params.ini and a function that checks what is read from it. Every
// case has a station of its own, so no key carries over to the next.
TEST(ArquivosEstacao, ReadsTheFormatOverATableOfFiles)
{
    struct Caso {
        const char* nome;
        QByteArray params; // null: no file at all
        std::function<void(const TArquivoEstacao&)> confere;
    };
    const std::vector<Caso> casos = {
        {"sem arquivo", QByteArray(),
         [](const TArquivoEstacao& p) {
             EXPECT_FALSE(p.Ligado(S("CONFIG"), S("AUTOCF")));
             // The default belongs to the key and not to the type: with no file ATIVIDADE reads 1
             // and PAGINACAO reads 0.
             EXPECT_EQ(p.Inteiro(S("CONFIG"), S("ATIVIDADE")), 1);
             EXPECT_EQ(p.Inteiro(S("CONFIG"), S("PAGINACAO")), 0);
             EXPECT_EQ(p.Texto(S("CONFIG"), S("TEMPO")), S("00:05:00"));
             EXPECT_EQ(p.Texto(S("CONFIG"), S("VIASCARTEIRA")), S("2"));
             EXPECT_EQ(p.Texto(S("CONFIG"), S("VIASCARTAO")), S("2"));
             EXPECT_EQ(p.Texto(S("CONFIG"), S("VIASCUPOM")), S("1"));
             EXPECT_EQ(p.Texto(S("CONFIG"), S("INTVIAS")), S("3"));
             EXPECT_EQ(p.Texto(S("CONFIG"), S("INTERVALO")), S("100"));
             // A known key may have an empty default. That differs from a key the format does not
             // have, which raises.
             EXPECT_TRUE(p.Texto(S("CONFIG"), S("VIAS")).isEmpty());
             EXPECT_EQ(p.Inteiro(S("CARTEIRA"), S("CERTTIPO")), 1);
             EXPECT_EQ(p.Decimal(S("CONFIG"), S("VALORCUPOM")), 0.0);
             EXPECT_TRUE(p.Segredo(S("CARTEIRA"), S("SHICLITOKEN")).isEmpty());
         }},
        {"chave exatamente S", "[CONFIG]\r\nAUTOCF=S\r\nGAVETA=s\r\nCAIXACEGO=SIM\r\nTURNODIA= S \r\n",
         [](const TArquivoEstacao& p) {
             EXPECT_TRUE(p.Ligado(S("CONFIG"), S("AUTOCF")));
             EXPECT_FALSE(p.Ligado(S("CONFIG"), S("GAVETA")));
             EXPECT_FALSE(p.Ligado(S("CONFIG"), S("CAIXACEGO")));
             // The INI layer trims the value, as the station's files always were read.
             EXPECT_TRUE(p.Ligado(S("CONFIG"), S("TURNODIA")));
         }},
        {"números", "[CONFIG]\nDESCONTO=2,5\nVALORCUPOM=1.250,75\nATIVIDADE=posto\nPAGINACAO=4\n",
         [](const TArquivoEstacao& p) {
             EXPECT_DOUBLE_EQ(p.Decimal(S("CONFIG"), S("DESCONTO")), 2.5);
             // The dot groups thousands and the comma marks the decimals, so 1.250,75 reads as
             // 1250.75.
             EXPECT_DOUBLE_EQ(p.Decimal(S("CONFIG"), S("VALORCUPOM")), 1250.75);
             EXPECT_EQ(p.Inteiro(S("CONFIG"), S("ATIVIDADE")), 1); // not a number: the default
             EXPECT_EQ(p.Inteiro(S("CONFIG"), S("PAGINACAO")), 4);
         }},
        {"decimal ilegível", "[CONFIG]\nDESCONTO=dez\n",
         [](const TArquivoEstacao& p) { EXPECT_EQ(p.Decimal(S("CONFIG"), S("DESCONTO")), 0.0); }},
        {"segredo em claro de versão antiga", "[CARTEIRA]\nSCERTPIX=senha-em-claro\n",
         [](const TArquivoEstacao& p) {
             // Starts false, so the check below shows that the call set it. The flag tells a
             // secret that cannot be deciphered from one that is absent, as both come back empty;
             // the clear text is not handed over.
             bool ilegivel = false;
             EXPECT_TRUE(p.Segredo(S("CARTEIRA"), S("SCERTPIX"), &ilegivel).isEmpty());
             EXPECT_TRUE(ilegivel);
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        kvtest::TestStation st;
        // isNull and not isEmpty: an empty file would be a different case from no file.
        if (!c.params.isNull())
            st.write(S("params.ini"), c.params);
        const TArquivoEstacao p(Arquivo::Params, st.path());
        c.confere(p);
    }
}

TEST(ArquivosEstacao, TefDefaultsAndSwitches)
{
    kvtest::TestStation st;
    st.write(S("TEF.ini"), "[TEF]\nPGW=S\nPINTEF=N\n[CONFIG]\nAtivaGPAuto=S\n");
    const TArquivoEstacao t(Arquivo::TEF, st.path());
    EXPECT_TRUE(t.Ligado(S("TEF"), S("PGW")));
    EXPECT_FALSE(t.Ligado(S("TEF"), S("PINTEF")));
    // SITEF is not in the file, and a missing switch reads as off.
    EXPECT_FALSE(t.Ligado(S("TEF"), S("SITEF")));
    EXPECT_TRUE(t.Ligado(S("CONFIG"), S("AtivaGPAuto")));
    // The file has a [CONFIG] section but not these keys, so the default applies key by key, not
    // only when the whole file is missing.
    EXPECT_EQ(t.Texto(S("CONFIG"), S("LOJA_TEF")), S("00000000"));
    EXPECT_EQ(t.Texto(S("CONFIG"), S("CAMINHO_TEF")), S("c:\\TEF_DIAL"));
    EXPECT_EQ(t.Texto(S("CONFIG"), S("GP_TEFDIAL")), S("C:\\TEF_DIAL\\tef_dial.exe"));
    // The sale screen's own default where it differs from the menu's.
    EXPECT_EQ(t.Texto(S("CONFIG"), S("TERMINAL_TEF"), S("SE000001")), S("SE000001"));
    // The third argument is used because the key is missing from the file.
    EXPECT_EQ(t.Inteiro(S("CONFIG"), S("SLEEP_TEF"), 250), 250);
}

TEST(ArquivosEstacao, WritesOneKeyAndKeepsTheRest)
{
    kvtest::TestStation st;
    // Holds what a careless rewrite would lose: a comment with accents, a key that no call below
    // touches, and CRLF line ends.
    st.write(S("params.ini"), "; feito à mão\r\n[CONFIG]\r\nCUPOMMANIA=S\r\nAUTOCF=N\r\n");
    TArquivoEstacao p(Arquivo::Params, st.path());
    p.GravarLigado(S("CONFIG"), S("AUTOCF"), true);
    p.GravarDecimal(S("CONFIG"), S("DESCONTO"), 2.5);
    // There is no [EMAIL] section yet, so the write has to create it.
    p.GravarLigado(S("EMAIL"), S("ATIVO"), true);
    p.GravarSegredo(S("CARTEIRA"), S("SHICLITOKEN"), S("tok-1"));
    p.GravarSegredo(S("CARTEIRA"), S("SCERTPIX"), QString());
    const QByteArray texto = st.read(S("params.ini"));
    // Compares the start of the file byte for byte: only the value of AUTOCF differs, and it
    // changed in its place. What is new comes after these lines.
    EXPECT_TRUE(texto.startsWith("; feito à mão\r\n[CONFIG]\r\nCUPOMMANIA=S\r\nAUTOCF=S\r\n")) << texto.constData();
    EXPECT_TRUE(texto.contains("DESCONTO=2,5\r\n"));
    // The token must not be found in clear anywhere in the file.
    EXPECT_FALSE(texto.contains("tok-1"));

    // A second reader on the same folder, so the values come from the disk and not from what p
    // holds.
    const TArquivoEstacao relido(Arquivo::Params, st.path());
    EXPECT_TRUE(relido.Ligado(S("EMAIL"), S("ATIVO")));
    // ATIVO was written under EMAIL only; the same key in another section stays off.
    EXPECT_FALSE(relido.Ligado(S("CARTEIRA"), S("ATIVO")));
    EXPECT_EQ(relido.Segredo(S("CARTEIRA"), S("SHICLITOKEN")), S("tok-1"));
    // Read with Texto to see the stored value itself: an empty secret is kept as empty text, not
    // as the cipher of nothing.
    EXPECT_EQ(relido.Texto(S("CARTEIRA"), S("SCERTPIX")), QString());
    EXPECT_DOUBLE_EQ(relido.Decimal(S("CONFIG"), S("DESCONTO")), 2.5);
}

TEST(ArquivosEstacao, RefusedWriteAndUnknownKeyRaise)
{
    kvtest::TestStation st;
    // A file where the folder should be: not even root can write there.
    st.write(S("bloqueio"), "x");
    // The folder given is a plain file, so no params.ini can be created inside it and the write
    // has to raise.
    TArquivoEstacao p(Arquivo::Params, st.file(S("bloqueio")));
    EXPECT_THROW(p.GravarLigado(S("CONFIG"), S("AUTOCF"), true), kv::config::EGravacaoConfig);
    // A key the format does not know is an error in the calling code, hence logic_error and not a
    // default.
    EXPECT_THROW(p.Ligado(S("CONFIG"), S("CHAVE_INVENTADA")), std::logic_error);
    // params.ini keys are not TEF.ini keys.
    const TArquivoEstacao t(Arquivo::TEF, st.path());
    // TEMPO has a default of 00:05:00 in params.ini, yet it is unknown here: each file has its own
    // table of keys.
    EXPECT_THROW(t.Texto(S("CONFIG"), S("TEMPO")), std::logic_error);
}
