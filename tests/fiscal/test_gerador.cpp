// The field writer's checks and the signature group.
#include "fiscal/dfGerador.h"
#include "fiscal/dfLeitor.h"

#include <gtest/gtest.h>

using namespace kv;
using T = TdfTipoCampo;

TEST(FieldWriter, WritesEscapedFieldsAndRaisesAlerts)
{
    TGerador g;
    // Fields written until "/emit" belong to this group, and its name is what the alerts below
    // report as TAG.
    g.wGrupo("emit", "C01");
    // The numbers are minimum length, maximum length and whether the field is required. The text
    // is trimmed, inner double spaces shrink to one, the accent is dropped and the ampersand is
    // escaped.
    g.wCampo(T::tcStr, "C03", "xNome", 2, 60, 1, QString::fromUtf8("  Café  &  Cia  "), "Razão social");
    g.wCampo(T::tcDe2, "W16", "vProd", 1, 15, 1, 12.5);
    // A minimum of 9 pads 42 with zeros to 000000042.
    g.wCampo(T::tcInt, "B08", "nNF", 9, 9, 1, 42);
    // Empty and optional writes nothing; the required IE next to it, also empty, writes an empty
    // tag and raises an alert.
    g.wCampo(T::tcStr, "C04", "xFant", 1, 60, 0, "");
    g.wCampo(T::tcStr, "C17", "IE", 2, 14, 1, "");
    // Five characters against a limit of three raise an alert, but the value is still written
    // uncut.
    g.wCampo(T::tcStr, "C18", "IM", 1, 3, 0, "ABCDE");
    g.wGrupo("/emit");
    EXPECT_EQ(g.ArquivoFormatoXML,
              "<emit><xNome>Cafe &amp; Cia</xNome><vProd>12.50</vProd><nNF>000000042</nNF><IE/>"
              "<IM>ABCDE</IM></emit>");
    ASSERT_EQ(g.ListaDeAlertas.size(), 2);
    EXPECT_EQ(g.ListaDeAlertas[0], "TAG:<emit> ID:C17/IE() - Nenhum valor informado.");
    EXPECT_EQ(g.ListaDeAlertas[1], QString::fromUtf8("TAG:<emit> ID:C18/IM() - Tamanho maior que o máximo permitido [ABCDE]."));
    EXPECT_EQ(g.TagNivel, "");
}

TEST(FieldWriter, CnpjOrCpfByDigitCount)
{
    TGerador g;
    // Punctuation is removed first; 11 digits then give a CPF tag and 14 a CNPJ tag.
    g.wCampoCNPJCPF("E02", "E03", "529.982.247-25");
    g.wCampoCNPJCPF("E02", "E03", "11.222.333/0001-81");
    EXPECT_EQ(g.ArquivoFormatoXML, "<CPF>52998224725</CPF><CNPJ>11222333000181</CNPJ>");
    EXPECT_TRUE(g.ListaDeAlertas.isEmpty());
    // Only the last check digit differs from the valid number above, and that is enough for one
    // alert.
    g.wCampoCNPJCPF("E02", "E03", "11.222.333/0001-82");
    EXPECT_EQ(g.ListaDeAlertas.size(), 1);
}

TEST(Signature, ClearAssignAndRoundTripThroughTheReader)
{
    TSignature s;
    s.URI = "#NFe3524";
    s.DigestValue = "ZGlnZXN0";
    s.SignatureValue = "c2lnbmF0dXJl";
    s.X509Certificate = "Y2VydA==";
    ASSERT_TRUE(s.GerarXML());

    TLeitor l;
    l.setArquivo(s.Gerador.ArquivoFormatoXML);
    l.rExtrai(1, "Signature");
    EXPECT_EQ(l.rStr("DigestValue"), "ZGlnZXN0");
    EXPECT_EQ(l.rStr("SignatureValue"), "c2lnbmF0dXJl");
    EXPECT_EQ(l.rAtributo("URI", "Reference"), "#NFe3524");
    // X509Data is looked up at level 2, inside the Signature extracted at level 1.
    l.rExtrai(2, "X509Data");
    EXPECT_EQ(l.rStr("X509Certificate"), "Y2VydA==");

    TSignature copia;
    copia.Assign(s);
    EXPECT_EQ(copia.DigestValue, s.DigestValue);
    EXPECT_EQ(copia.URI, s.URI);
    copia.Clear();
    EXPECT_TRUE(copia.DigestValue.isEmpty() && copia.URI.isEmpty() && copia.X509Certificate.isEmpty());

    TSignature vazia;
    // An empty signature makes GerarXML return false, so callers must check the result.
    EXPECT_FALSE(vazia.GerarXML());  // required values missing
}
