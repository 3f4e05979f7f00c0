// The wallet gateway's registration panel against the gateway stand-in, on
// both engines: authentication, the contract shown without remote content,
// the pre-registration (secret key kept enciphered, nothing kept from an
// incomplete answer) and the station registration.
#include "backoffice/CadastroCarteira.h"
#include "core/CarteiraDigital.h"
#include "db/StoreSchema.h"
#include "platform/Texto.h"
#include "services/KvHTTP.h"
#include "sim/carteira/GatewayCarteira.h"
#include "support/DbTestSupport.h"
#include "support/HttpsStub.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTextBrowser>
#include <QFrame>
#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order, so the gateway goes before the connection, the store and
// the certificates it was started with. The two line edits stand for the host form's fields: the
// panel gets pointers to them, and tests read the station token from there.
class CadastroCarteiraTest : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    kvtest::TrustedCA trust;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<kv::db::Connection> db;
    std::unique_ptr<kvsim::GatewayCarteira> gw;
    QLineEdit nomePDV, token;
    std::vector<QString> avisos;

    void SetUp() override
    {
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        db = store->connect();
        kv::storedb::applyStoreSchema(*db);
        // The accent in the name and the punctuation in the postal code are there to be checked in
        // the request body.
        db->execute(S("insert into CONTRIBUINTE (ID, RAZAOSOCIAL, NOMEFANTASIA, CNPJ, CEP, CIDADE, UF) values "
                      "(1, 'KORVI COMÉRCIO LTDA', 'KORVI', '12345678000195', '70.000-100', 'BRASÍLIA', 'DF')"));
        gw = std::make_unique<kvsim::GatewayCarteira>(trust.ca().serverCertFile, trust.ca().serverKeyFile);
        gw->start();
        nomePDV.setText(S("CAIXA 01"));
    }
    std::unique_ptr<TCadastroCarteira> painel(const QString& chave = S("KvPdvSoftwareKey000001"))
    {
        TConfigGateway c;
        c.url = gw->url();
        c.chaveSoftware = chave;
        c.produto = S("6f1c2b0e-3d4a-4b5c-8e7f-9a0b1c2d3e4f");
        c.tempoMs = 5000;
        auto p = std::make_unique<TCadastroCarteira>(*db, c, &nomePDV, &token);
        p->Aviso = [this](const QString& t, const QString&) { avisos.push_back(t); };
        return p;
    }
};

// Follows the whole path in the order an operator takes it: authenticate, read the contract, fill
// in the form, accept, then register the station. Each step uses what the one before left, so the
// steps cannot be reordered.
TEST_P(CadastroCarteiraTest, RegistersTheStoreAndTheStation)
{
    if (!store)
        return;
    auto p = painel();
    p->AutenticarCarteira();
    EXPECT_EQ(p->LabelStatus->text(), S("ADM ON"));
    ASSERT_FALSE(p->FToken_Ace.isEmpty());

    p->BtnPreCadastro->click();
    ASSERT_FALSE(p->PanelContrato->isHidden());
    EXPECT_TRUE(p->Navegador->toPlainText().contains(S("Contrato de Adesão")));
    EXPECT_FALSE(p->Navegador->toHtml().contains(S("<script"))) << p->Navegador->toHtml().toStdString();

    // Blank fields are named in order.
    p->BtnAceitar->click();
    p->EditNome->setText(S("João"));
    p->BtnAceitar->click();
    p->EditEmail->setText(S("joao@korvi.example"));
    p->BtnAceitar->click();
    // Three attempts with one more field filled each time give exactly three notices, so each
    // attempt stops at its first blank field.
    EXPECT_EQ(avisos, (std::vector<QString>{S("Favor Preencher o Nome do Responsável"), S("Favor Preencher o Email do Responsável"),
                                            S("Favor Preencher a Senha")}));
    p->EditSenha->setText(S("s3nha"));
    p->BtnAceitar->click();
    EXPECT_TRUE(p->PanelContrato->isHidden());
    EXPECT_EQ(token.text(), S("kv-client"));
    const auto linha = db->rows(S("select ACCESSKEY_SHIPAY, SECRETKEY_SHIPAY from CONTRIBUINTE"));
    EXPECT_EQ(linha[0].value(0).toString(), S("ak"));
    EXPECT_NE(linha[0].value(1).toString(), S("sk")); // kept enciphered
    // Differing from the plain key would also be true of a damaged value; deciphering it back
    // shows that the stored text is still usable.
    EXPECT_EQ(TCarteiraDigital::DecifrarSegredo(linha[0].value(1).toString()), S("sk"));

    std::string corpo;
    for (const auto& r : gw->requests())
        if (r.path == "/registration/pub")
            corpo = r.body;
    // In a raw string the escape stays as typed, so this expects the accented letter to travel as
    // an ASCII escape. The postal code below goes out with digits only: "70.000-100" becomes
    // "70000100".
    EXPECT_NE(corpo.find(R"("customer_name":"KORVI COM\u00c9RCIO LTDA")"), std::string::npos) << corpo;
    EXPECT_NE(corpo.find(R"("store_postal_code":"70000100")"), std::string::npos) << corpo;
    EXPECT_NE(corpo.find(R"("store_pos_names":["CAIXA 01"])"), std::string::npos) << corpo;
    EXPECT_NE(corpo.find(R"("terms_accepted":true)"), std::string::npos) << corpo;

    // Pre-registration already filled this field with the same value, so it is cleared to show
    // that the station registration writes it too.
    token.clear();
    p->BtnRegistrarPDV->click();
    EXPECT_EQ(token.text(), S("kv-client"));
}

// A refused key must leave no access token behind, and the failure of the next request must reach
// the operator as a notice.
TEST_P(CadastroCarteiraTest, RefusedSoftwareKeyShowsAdmOff)
{
    if (!store)
        return;
    auto p = painel(S("chave-errada"));
    p->AutenticarCarteira();
    EXPECT_EQ(p->LabelStatus->text(), S("ADM OFF"));
    EXPECT_TRUE(p->FToken_Ace.isEmpty());
    // Later requests carry that empty token and are refused.
    p->BtnRegistrarPDV->click();
    // Fatal on purpose: the next line reads the first notice, which would not exist if the list
    // were empty.
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_TRUE(avisos[0].startsWith(S("Revisão "))) << avisos[0].toStdString();
    EXPECT_TRUE(token.text().isEmpty());
}

// The answer succeeds at HTTP level but brings just the access key. Not even that one may be
// stored, since half a set of credentials would look like a finished registration; the operator
// gets one notice instead.
TEST_P(CadastroCarteiraTest, IncompleteAnswerStoresNothing)
{
    if (!store)
        return;
    kvtest::HttpsStub falso;
    falso.answer("/pdvsysauth", 200, R"({"access_token":"t","refresh_token":"r"})", "application/json");
    falso.answer("/registration/pub", 200, R"({"customer_access_key":"novo"})", "application/json");
    falso.start();
    TConfigGateway c;
    c.url = falso.url();
    c.tempoMs = 5000;
    TCadastroCarteira p(*db, c, &nomePDV, &token);
    p.Aviso = [this](const QString& t, const QString&) { avisos.push_back(t); };
    p.AutenticarCarteira();
    p.EditNome->setText(S("A"));
    p.EditEmail->setText(S("a@b"));
    p.EditSenha->setText(S("c"));
    p.BtnAceitar->click();
    EXPECT_TRUE(db->scalar(S("select ACCESSKEY_SHIPAY from CONTRIBUINTE")).toString().isEmpty());
    ASSERT_EQ(avisos.size(), 1u);
}

// The stub would answer the login normally, so the exception can come only from the client's own
// check of the address. The empty request list shows that the check precedes sending, so the
// software key never travels unencrypted.
TEST_P(CadastroCarteiraTest, PlainHttpIsRefusedBeforeAnythingIsSent)
{
    if (!store)
        return;
    kvsim::HttpStub claro;
    claro.answer("/pdvsysauth", 200, R"({"access_token":"t","refresh_token":"r"})", "application/json");
    claro.start();
    TConfigGateway c;
    c.url = claro.url();
    c.chaveSoftware = S("segredo");
    TCadastroCarteira p(*db, c, &nomePDV, &token);
    EXPECT_THROW(p.AutenticarCarteira(), EKvException);
    EXPECT_TRUE(claro.requests().empty());
}

// Parameterised tests run only once instantiated; this supplies the engines that GetParam()
// returns.
KV_INSTANTIATE_STORE_TEST(CadastroCarteiraTest);

} // namespace
