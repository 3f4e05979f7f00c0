/*
 * Drives the company form through its handlers and compares the controls with the CONTRIBUINTE row
 * in the database: insert, edit, cancel, the Pix provider rules and the CNPJ and CEP lookups. The
 * form works on the shared CONTRIBUINTE data set, so rows inserted by SQL need recarregar before
 * abrir can show them. Tests enter insert or edit state with btnNovoClick or btnAlterarClick
 * before they type, and btnSalvarClick writes the row and refreshes the shared data set. Lookup
 * tests point HubDevURL at a local stub, and the messages the form raises are read back from
 * op.messages.
 */
#include "platform/Database.h"
#include "support/SaleScreenFixture.h"

#include "sim/httpstub/HttpStub.h"
#include "services/KvCEP.h"
#include "core/uFormCadEmpresa.h"
#include "core/uFormLogin.h"
#include "core/uFuncoes.h"
#include "payment/ConfiguraPix.h"
#include "pix/uTiposPix.h"
#include "core/udmCadastro.h"
#include "core/udmPrincipal.h"
#include "core/ConexoesEstacao.h"
#include "core/TabelasTrabalho.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <httplib.h>

namespace {

class CadEmpresa : public SaleScreenFixture {
protected:
    std::unique_ptr<TFormCadEmpresa> f;

    void TearDown() override
    {
        // The form was built on the shared data set and the register module, so it goes before the
        // base TearDown runs. Left to the fixture's destructor, it would outlive that call.
        f.reset();
        SaleScreenFixture::TearDown();
    }
    // SQL run directly by a test does not reach the open data set, so it is opened again. The
    // order by ID makes the lowest ID the row the form opens on.
    void recarregar()
    {
        p->dm->Tabelas().CONTRIBUINTE.open(p->dm->Conexoes().Conexao,
                                           QStringLiteral("select * from CONTRIBUINTE order by ID"));
    }
    // Can be called again within a test: the new form is built first, then the assignment destroys
    // the old one. The second form knows nothing of the first one's controls and has to read its
    // values from the data set.
    void abrir()
    {
        RegistrarEscolhasPixEmpresa(); // as the program does at start-up
        f = std::make_unique<TFormCadEmpresa>(TEmpresaStore(p->dm->Conexoes().Conexao), p->dm->Tabelas().CONTRIBUINTE,
                                              p->Cadastros());
        f->show();
    }
    // Looks the control up by column name. The cast gives null when the column is shown by another
    // kind of widget, such as the check box of FLAG_LIMITE, so this suits text columns.
    QLineEdit* edit(const QString& coluna) { return qobject_cast<QLineEdit*>(f->Controle(coluna)); }
    // setText moves no focus, so the exit handlers do not run by themselves; tests call
    // EditCPFCNPJExit or EditCEPExit after typing.
    void digitar(const QString& coluna, const QString& texto) { edit(coluna)->setText(texto); }
    // Reads the database, not the form's data set, so it shows what was really saved. An empty
    // record means that no row has this ID.
    QSqlRecord linha(int id)
    {
        const auto r
            = p->dm->Conexoes().Conexao.rows(QStringLiteral("select * from CONTRIBUINTE where ID = :ID"), {{"ID", id}});
        return r.empty() ? QSqlRecord() : r.front();
    }
};

// Carries no town code, so CODMUN can come just from the CEP lookup that follows. The street and
// district here differ from those in kCepEmpresa, which shows which answer filled a field.
const char* kCnpjEmpresa = R"({"return":"OK","result":{"nome":"Mercado Bom Preço Ltda","fantasia":"Bom Preço",
  "logradouro":"Rua das Flores","numero":"100","complemento":"sala 2","bairro":"Centro","municipio":"Curitiba",
  "uf":"pr","cep":"80.010-000","email":"contato@bompreco.com.br",
  "inscricoes_estaduais":[{"ie_uf_origem":"9012345-67"}]}})";
const char* kCepEmpresa = R"({"return":"OK","result":{"cep":"80010000","logradouro":"Rua XV de Novembro",
  "bairro":"Centro Cívico","localidade":"Curitiba","uf":"PR","ibge":"4106902"}})";

} // namespace

TEST_F(CadEmpresa, NewCompanyRowIsSavedWithEveryChoiceAtItsPositionAndReadBack)
{
    abrir();
    // The button for a new company is offered while there is no row yet; after the save below it
    // is hidden. isHidden reads the widget's own flag and does not depend on the window being on
    // screen.
    EXPECT_FALSE(f->btnNovo->isHidden());
    // Positions run from 0 to 14. The enum value, the list index and the number stored in
    // PIX_TIPOPSP are the same, so reordering the list would change the meaning of saved rows.
    EXPECT_EQ(f->cbPSP->count(), 15);
    EXPECT_EQ(f->cbPSP->itemText(pspMercadoPago), QStringLiteral("pspMercadoPago"));
    EXPECT_FALSE(f->btnSalvar->isEnabled());

    f->btnNovoClick();
    EXPECT_EQ(f->Estado(), TFormCadEmpresa::dsInsert);
    EXPECT_TRUE(f->btnSalvar->isEnabled());
    EXPECT_FALSE(f->btnNovo->isEnabled());
    // Moving to another row is blocked while an insert is under way.
    EXPECT_FALSE(f->DBNavigator1->isEnabled());
    digitar("ID", "1");
    digitar("CNPJ", "11222333000181");
    digitar("RAZAOSOCIAL", "MERCADO BOM PREÇO LTDA");
    // Typed the local way, with a decimal comma and the day first: it must be stored as 1.5, and
    // the next date as 5 March 2026.
    digitar("JUROS", "1,5");
    digitar("DATA_SCAN", "05/03/2026");
    digitar("PIX_CLIENTSECRET", "cs-secreto");
    digitar("SECRETKEY_SHIPAY", "sk-secreto");
    digitar("CLIENTSECRET_GN", "gn-secreto");
    digitar("TOKEN_PICPAY", "pp-secreto");
    f->SetValorCampo("RAMO", "2");
    f->SetValorCampo("TIPO_JUROS", "V");
    f->SetValorCampo("REGIME", "3");
    f->SetValorCampo("CSOSN", "500");
    f->SetValorCampo("FLAG_LIMITE", "S");
    f->cbPSP->setCurrentIndex(pspMercadoPago);
    f->cbTipoAmb->setCurrentIndex(2);
    f->cbTipoChave->setCurrentIndex(5);
    f->cbTipoQrCode->setCurrentIndex(qrEstatico);
    f->cbVersaoAPIBB->setCurrentIndex(apiVersao2);
    f->btnSalvarClick();
    EXPECT_EQ(f->Estado(), TFormCadEmpresa::dsBrowse);
    EXPECT_TRUE(f->btnNovo->isHidden());

    QSqlRecord r = linha(1);
    ASSERT_FALSE(r.isEmpty());
    // The lists are stored as positions counted from 0: the last of 15 providers is 14, and
    // qrEstatico and apiVersao2 are both 1.
    EXPECT_EQ(r.value("PIX_TIPOPSP").toInt(), 14);
    EXPECT_EQ(r.value("PIX_TIPOAMB").toInt(), 2);
    EXPECT_EQ(r.value("PIX_TIPOCHAVE").toInt(), 5);
    EXPECT_EQ(r.value("PIX_TIPOQR").toInt(), 1);
    EXPECT_EQ(r.value("PIX_VERSAOAPI_BB").toInt(), 1);
    EXPECT_EQ(r.value("RAMO").toInt(), 2);
    EXPECT_EQ(r.value("REGIME").toInt(), 3);
    EXPECT_EQ(r.value("CSOSN").toString(), QStringLiteral("500"));
    EXPECT_EQ(r.value("TIPO_JUROS").toString(), QStringLiteral("V"));
    EXPECT_EQ(r.value("FLAG_LIMITE").toString(), QStringLiteral("S"));
    // A flag that was left alone is saved as 'N', while the untouched MULTA stays null instead of
    // turning into 0.
    EXPECT_EQ(r.value("FLAG_DEVEDOR").toString(), QStringLiteral("N"));
    EXPECT_DOUBLE_EQ(r.value("JUROS").toDouble(), 1.5);
    EXPECT_TRUE(r.value("MULTA").isNull());
    EXPECT_EQ(r.value("DATA_SCAN").toDateTime().date(), QDate(2026, 3, 5));
    // Secrets are kept as the store's other programs read them; the wallet
    // gateway's key is kept enciphered and shown back in clear.
    EXPECT_EQ(r.value("PIX_CLIENTSECRET").toString(), QStringLiteral("cs-secreto"));
    EXPECT_FALSE(r.value("SECRETKEY_SHIPAY").toString().contains(QStringLiteral("secreto")));
    EXPECT_EQ(TExec::Crypt(QStringLiteral("D"), r.value("SECRETKEY_SHIPAY").toString()), QStringLiteral("sk-secreto"));
    EXPECT_EQ(edit("SECRETKEY_SHIPAY")->text(), QStringLiteral("sk-secreto"));
    // The rest of the program sees the row at once.
    ASSERT_EQ(p->dm->Tabelas().CONTRIBUINTE.recordCount(), 1);
    EXPECT_EQ(p->dm->Tabelas().CONTRIBUINTE.value(0, "RAZAOSOCIAL").toString(),
              QStringLiteral("MERCADO BOM PREÇO LTDA"));

    // Every position of every list round-trips through the screen.
    for (int i = pspBancoDoBrasil; i <= pspMercadoPago; ++i) {
        // The loop starts past pspShipay, which the form refuses as a choice. The remainders keep
        // the other indexes within 0 to 2, 0 to 5 and 0 to 1; for i = 14 they are 2, 2, 0 and 0.
        f->btnAlterarClick();
        f->cbPSP->setCurrentIndex(i);
        f->cbTipoAmb->setCurrentIndex(i % 3);
        f->cbTipoChave->setCurrentIndex(i % 6);
        f->cbTipoQrCode->setCurrentIndex(i % 2);
        f->cbVersaoAPIBB->setCurrentIndex(i % 2);
        f->btnSalvarClick();
        r = linha(1);
        EXPECT_EQ(r.value("PIX_TIPOPSP").toInt(), i);
        EXPECT_EQ(r.value("PIX_TIPOAMB").toInt(), i % 3);
        EXPECT_EQ(r.value("PIX_TIPOCHAVE").toInt(), i % 6);
        EXPECT_EQ(r.value("PIX_TIPOQR").toInt(), i % 2);
        EXPECT_EQ(r.value("PIX_VERSAOAPI_BB").toInt(), i % 2);
        // No recarregar is needed here, because the save itself must have refreshed the shared
        // data set. The checks below therefore cover the whole way from control to row and back to
        // a new control.
        abrir();
        EXPECT_EQ(f->cbPSP->currentIndex(), i);
        EXPECT_EQ(f->cbPSP->currentText(), QString::fromLatin1(kNomesPSP[std::size_t(i)]));
        EXPECT_EQ(f->cbTipoAmb->currentIndex(), i % 3);
        EXPECT_EQ(f->cbTipoChave->currentIndex(), i % 6);
        EXPECT_EQ(f->cbTipoQrCode->currentIndex(), i % 2);
        EXPECT_EQ(f->cbVersaoAPIBB->currentIndex(), i % 2);
    }
    // JUROS was typed before the loop and not touched since, so the repeated saves must have kept
    // it, and it is shown with a decimal comma again.
    EXPECT_EQ(edit("JUROS")->text(), QStringLiteral("1,5"));
    EXPECT_TRUE(qobject_cast<QCheckBox*>(f->Controle("FLAG_LIMITE"))->isChecked());
    for (const char* secreto : {"PIX_CLIENTSECRET", "SECRETKEY_SHIPAY", "CLIENTSECRET_GN", "TOKEN_PICPAY"})
        EXPECT_EQ(edit(secreto)->echoMode(), QLineEdit::Password) << secreto;
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
}

TEST_F(CadEmpresa, EditingKeepsTheColumnsTheScreenDoesNotShowAndCancelRestores)
{
    // The form has no controls for the last three columns. A save that rebuilt the row from its
    // controls alone would blank them.
    exec(QStringLiteral("insert into CONTRIBUINTE (ID, CNPJ, RAZAOSOCIAL, EMAIL_SENHA, CERTIFICADO_SENHA, SEQ_PEDIDO) "
                        "values (1, '11222333000181', 'ANTIGA', 'mail-pw', 'cert-pw', 12)"));
    recarregar();
    abrir();
    EXPECT_TRUE(f->btnNovo->isHidden());
    EXPECT_EQ(f->Estado(), TFormCadEmpresa::dsBrowse);
    EXPECT_EQ(edit("RAZAOSOCIAL")->text(), QStringLiteral("ANTIGA"));

    f->btnAlterarClick();
    digitar("RAZAOSOCIAL", "TEMPORÁRIA");
    // Cancel drops the typed text, shows the stored row again and disables saving.
    f->btnCancelClick();
    EXPECT_EQ(edit("RAZAOSOCIAL")->text(), QStringLiteral("ANTIGA"));
    EXPECT_FALSE(f->btnSalvar->isEnabled());

    f->btnAlterarClick();
    digitar("RAZAOSOCIAL", "NOVA RAZÃO");
    digitar("ID", "3"); // the key itself may change
    f->btnSalvarClick();
    // The update has to find the row by its old ID 1 while writing 3. Finding it under 3 and
    // nothing under 1 shows that the same row was changed, not a second one inserted, so the
    // hidden columns come along.
    const QSqlRecord r = linha(3);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_TRUE(linha(1).isEmpty());
    EXPECT_EQ(r.value("RAZAOSOCIAL").toString(), QStringLiteral("NOVA RAZÃO"));
    EXPECT_EQ(r.value("EMAIL_SENHA").toString(), QStringLiteral("mail-pw"));
    EXPECT_EQ(r.value("CERTIFICADO_SENHA").toString(), QStringLiteral("cert-pw"));
    EXPECT_EQ(r.value("SEQ_PEDIDO").toInt(), 12);

    // A refused post keeps what was typed.
    f->btnAlterarClick();
    digitar("ID", "");
    digitar("RAZAOSOCIAL", "SEM CÓDIGO");
    f->btnSalvarClick();
    // An empty ID stops the save: one error, still in edit state, the typed name left in the
    // control and row 3 unchanged, so the operator can correct and save again.
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].kind, int(TExec::MessError));
    EXPECT_EQ(f->Estado(), TFormCadEmpresa::dsEdit);
    EXPECT_EQ(edit("RAZAOSOCIAL")->text(), QStringLiteral("SEM CÓDIGO"));
    EXPECT_EQ(linha(3).value("RAZAOSOCIAL").toString(), QStringLiteral("NOVA RAZÃO"));
}

TEST_F(CadEmpresa, ProviderChoiceRulesOfThePixList)
{
    exec(QStringLiteral("insert into CONTRIBUINTE (ID, PIX_TIPOPSP) values (1, 2)"));
    recarregar();
    abrir();
    EXPECT_EQ(f->cbPSP->currentIndex(), pspItau);
    // The API version list and its label are shown for pspBancoDoBrasil and hidden for the other
    // providers tried here.
    EXPECT_TRUE(f->cbVersaoAPIBB->isHidden());
    f->btnAlterarClick();

    f->cbPSP->setCurrentIndex(pspBancoDoBrasil);
    EXPECT_FALSE(f->cbVersaoAPIBB->isHidden());
    EXPECT_FALSE(f->LabelVersaoAPIBB->isHidden());
    f->cbPSP->setCurrentIndex(pspSicoob);
    EXPECT_TRUE(f->cbVersaoAPIBB->isHidden());
    EXPECT_TRUE(op.messages.empty());

    // The refused provider is deselected, which leaves index -1. One message is expected, so that
    // reset must not raise the warning a second time.
    f->cbPSP->setCurrentIndex(pspShipay);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("O PSP Selecionado Possui Integração Nativa, Favor Selecionar Outro PSP"));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Aviso"));
    EXPECT_EQ(f->cbPSP->currentIndex(), -1);
    f->btnSalvarClick();
    // No selection is saved as null, not as -1, and it replaces the 2 stored before.
    EXPECT_TRUE(linha(1).value("PIX_TIPOPSP").isNull());
}

TEST_F(CadEmpresa, StoredWalletProviderOpensWithoutTheWarning)
{
    // The demo company keeps the wallet gateway as its provider.
    exec(QStringLiteral("insert into CONTRIBUINTE (ID, PIX_TIPOPSP) values (1, 0)"));
    recarregar();
    abrir();
    // Loading the row also moves the list to position 0, so the refusal has to tell a stored value
    // from a choice made in the list.
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_EQ(f->cbPSP->currentIndex(), pspShipay);
    EXPECT_TRUE(f->cbVersaoAPIBB->isHidden());
    // Choosing it is still refused.
    f->btnAlterarClick();
    // Goes by way of another provider because setting a combo box to the index it already has
    // emits no change, and the refusal would not run.
    f->cbPSP->setCurrentIndex(pspItau);
    f->cbPSP->setCurrentIndex(pspShipay);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("O PSP Selecionado Possui Integração Nativa, Favor Selecionar Outro PSP"));
    EXPECT_EQ(f->cbPSP->currentIndex(), -1);
}

TEST_F(CadEmpresa, CnpjExitFillsTheFormFromTheLookupService)
{
    kvsim::HttpStub svc;
    svc.answer("/v2/cnpj/", 200, kCnpjEmpresa, "application/json");
    svc.answer("/v2/cep/", 200, kCepEmpresa, "application/json");
    svc.start();
    p->Cadastros()->HubDevURL = svc.url();
    abrir();
    f->btnNovoClick();
    digitar("CNPJ", "11.222.333/0001-81");
    f->EditCPFCNPJExit();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Deseja Tentar Buscar Dados Automaticamente?"));
    EXPECT_EQ(op.messages[0].buttons, (QStringList{QStringLiteral("SIM"), QStringLiteral("NÃO")}));
    // The answer is tidied on its way into the form. Text goes to upper case, the e-mail included,
    // and numbers keep their digits alone: 80.010-000 becomes 80010000 and 9012345-67 becomes
    // 901234567.
    EXPECT_EQ(edit("RAZAOSOCIAL")->text(), QStringLiteral("MERCADO BOM PREÇO LTDA"));
    EXPECT_EQ(edit("NOMEFANTASIA")->text(), QStringLiteral("BOM PREÇO"));
    // The CEP answer that follows names Rua XV de Novembro, yet the street from the CNPJ answer
    // stays.
    EXPECT_EQ(edit("ENDERECO")->text(), QStringLiteral("RUA DAS FLORES"));
    EXPECT_EQ(edit("COMPLEMENTO")->text(), QStringLiteral("SALA 2"));
    EXPECT_EQ(edit("CIDADE")->text(), QStringLiteral("CURITIBA"));
    EXPECT_EQ(edit("UF")->text(), QStringLiteral("PR"));
    EXPECT_EQ(edit("EMAIL")->text(), QStringLiteral("CONTATO@BOMPRECO.COM.BR"));
    EXPECT_EQ(edit("CEP")->text(), QStringLiteral("80010000"));
    EXPECT_EQ(edit("IE")->text(), QStringLiteral("901234567"));
    EXPECT_EQ(edit("CODMUN")->text(), QStringLiteral("4106902")); // from the CEP lookup that follows
    // One CNPJ request and one CEP request; the count must still be 2 after the refusal below.
    EXPECT_EQ(svc.requests().size(), 2u);

    // "NÃO" leaves the fields alone and asks nothing of the service.
    digitar("RAZAOSOCIAL", "DIGITADA");
    // Queues a press of button 1 in the list SIM, NÃO. With nothing queued, as above, the lookup
    // went ahead.
    op.buttons = {1};
    f->EditCPFCNPJExit();
    EXPECT_EQ(edit("RAZAOSOCIAL")->text(), QStringLiteral("DIGITADA"));
    EXPECT_EQ(svc.requests().size(), 2u);
}

TEST_F(CadEmpresa, CnpjExitRefusesInvalidAndDuplicateDocuments)
{
    kvsim::HttpStub svc;
    svc.answer("/v2/cnpj/", 200, R"({"return":"NOK"})", "application/json");
    svc.start();
    // The CNPJ column holds either kind of document: row 1 has a 14-digit CNPJ, row 2 an 11-digit
    // CPF. The form opens on row 1.
    exec(QStringLiteral("insert into CONTRIBUINTE (ID, CNPJ) values (1, '11222333000181'), (2, '11144477735')"));
    recarregar();
    abrir();
    p->Cadastros()->HubDevURL = svc.url();

    // Browse state: leaving the field does nothing.
    f->EditCPFCNPJExit();
    EXPECT_TRUE(op.messages.empty());

    f->btnAlterarClick();
    // Its own CNPJ is no duplicate; the lookup answer "no data" is reported.
    f->EditCPFCNPJExit();
    // The first message is the question about searching, the second the error for the "NOK"
    // answer.
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_EQ(op.messages[1].text, QStringLiteral("Erro ao consultar CNPJ"));
    EXPECT_EQ(edit("CNPJ")->text(), QStringLiteral("11222333000181"));

    struct Caso {
        const char* digitado;
        const char* mensagem; // "" none; "*" the validator's own text
        const char* fica;     // the field afterwards
    };
    const Caso casos[] = {
        {"11222333000182", "*", "11222333000182"},                      // wrong check digit: kept to correct
        {"11144477735", "CPF Já Cadastrado\nID: 2", ""},               // CPF of another row: cleared
        {"111.444.777-35", "", "111.444.777-35"},                       // punctuated CPF is still a CPF
        {"12345678909", "", "12345678909"},                             // free CPF: no lookup question
    };
    for (const auto& c : casos) {
        // The form stays in edit state on row 1 through the cases; clearing the list lets each
        // case count its messages from zero.
        op.messages.clear();
        digitar("CNPJ", QString::fromUtf8(c.digitado));
        f->EditCPFCNPJExit();
        EXPECT_EQ(edit("CNPJ")->text(), QString::fromUtf8(c.fica)) << c.digitado;
        const QString esperada = QString::fromUtf8(c.mensagem);
        // Cases that expect silence end here, since the checks after this block read messages[0],
        // which would not exist.
        if (esperada.isEmpty()) {
            EXPECT_TRUE(op.messages.empty()) << c.digitado << ": " << op.lastText().toStdString();
            continue;
        }
        ASSERT_EQ(op.messages.size(), 1u) << c.digitado;
        EXPECT_EQ(op.messages[0].kind, int(TExec::MessError));
        EXPECT_EQ(op.messages[0].title, QStringLiteral("Erro"));
        if (esperada == QLatin1String("*"))
            EXPECT_FALSE(op.messages[0].text.isEmpty());
        else
            EXPECT_EQ(op.messages[0].text, esperada);
    }

    // A CNPJ of another row.
    exec(QStringLiteral("insert into CONTRIBUINTE (ID, CNPJ) values (4, '99888777000100')"));
    op.messages.clear();
    // Row 4 was inserted without recarregar and is still reported, so the duplicate check asks the
    // database and not the open data set. The number stays in the field here, unlike the duplicate
    // CPF above, which is cleared.
    digitar("CNPJ", "99888777000100");
    f->EditCPFCNPJExit();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("CNPJ Já Cadastrado\nID: 4"));
    EXPECT_EQ(edit("CNPJ")->text(), QStringLiteral("99888777000100"));
}

TEST_F(CadEmpresa, CepExitFillsTheAddressAndReportsOnlyAServiceAnswer)
{
    kvsim::HttpStub svc;
    // The handler captures status and corpo by reference, so the test changes the service's answer
    // by assigning them. It runs on a server thread: assign between requests, not during one.
    int status = 200;
    std::string corpo = kCepEmpresa;
    svc.server().Get("/v2/cep/", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(corpo, "application/json");
    });
    svc.start();
    p->Cadastros()->HubDevURL = svc.url();
    abrir();
    f->btnNovoClick();
    digitar("CEP", "80010-000");
    f->EditCEPExit();
    EXPECT_EQ(edit("ENDERECO")->text(), QStringLiteral("RUA XV DE NOVEMBRO"));
    EXPECT_EQ(edit("BAIRRO")->text(), QStringLiteral("CENTRO CÍVICO"));
    EXPECT_EQ(edit("CIDADE")->text(), QStringLiteral("CURITIBA"));
    EXPECT_EQ(edit("UF")->text(), QStringLiteral("PR"));
    EXPECT_EQ(edit("CODMUN")->text(), QStringLiteral("4106902"));
    EXPECT_TRUE(op.messages.empty());

    corpo = R"({"return":"NOK"})";
    digitar("ENDERECO", "DIGITADO");
    f->EditCEPExit();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Erro ao consultar CEP"));
    EXPECT_EQ(edit("ENDERECO")->text(), QStringLiteral("DIGITADO"));

    // A failing service is passed over quietly.
    status = 503;
    // First a 503, then no server at all. The count stays at the single message from the "NOK"
    // answer, and the typed address is kept.
    f->EditCEPExit();
    svc.stop();
    f->EditCEPExit();
    EXPECT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(edit("ENDERECO")->text(), QStringLiteral("DIGITADO"));
}

TEST_F(CadEmpresa, AddressFoundByTheLookupComponentsFillsTheForm)
{
    // The address built below sets no town code. CODMUN is found in this table from the town and
    // state, so the row has to exist.
    exec(QStringLiteral("insert into CIDADE (CODMUN, CIDADE, UF) values (4106902, 'CURITIBA', 'PR')"));
    abrir();
    f->btnNovoClick();
    TKvCEPEndereco* e = f->KvCEP1->Enderecos().New();
    e->Tipo_Logradouro = QStringLiteral("Rua");
    e->Logradouro = QStringLiteral("das Flores");
    e->Bairro = QStringLiteral("Centro");
    e->Municipio = QStringLiteral("Curitiba");
    e->UF = QStringLiteral("pr");
    // Called by hand once the address list is filled, in place of a real search. The street type
    // and name are joined with a space: "Rua" and "das Flores" give RUA DAS FLORES.
    f->KvCEP1BuscaEfetuada();
    EXPECT_EQ(edit("ENDERECO")->text(), QStringLiteral("RUA DAS FLORES"));
    EXPECT_EQ(edit("CIDADE")->text(), QStringLiteral("CURITIBA"));
    EXPECT_EQ(edit("UF")->text(), QStringLiteral("PR"));
    EXPECT_EQ(edit("CODMUN")->text(), QStringLiteral("4106902"));
    EXPECT_EQ(f->BuscarPorCEP(QStringLiteral("80010000")), 0);
}

TEST_F(CadEmpresa, LoginAdministratorAccessOpensTheCompanyScreen)
{
    // The login form opens the company screen through this hook, so check that it has a target
    // before calling it below.
    ASSERT_TRUE(bool(TFormLogin::AbrirCadEmpresa));
    bool salvou = false;
    // QPointer turns null when the dialog is destroyed, so the check after the call does not touch
    // a dangling pointer.
    QPointer<TFormCadEmpresa> aberta;
    // Queued to work the dialog when it is opened modally; the return value is its result. It
    // captures locals by reference, so AbrirCadEmpresa has to be called within this test.
    op.modals.push_back([&](QDialog* d) {
        auto* tela = qobject_cast<TFormCadEmpresa*>(d);
        aberta = tela;
        // EXPECT with an explicit return, because ASSERT expands to a bare return, which does not
        // compile in a lambda that returns int.
        EXPECT_NE(tela, nullptr);
        if (!tela)
            return int(QDialog::Rejected);
        tela->show();
        tela->btnNovoClick();
        tela->SetValorCampo(QStringLiteral("ID"), 1);
        tela->SetValorCampo(QStringLiteral("NOMEFANTASIA"), QStringLiteral("LOJA NOVA"));
        tela->btnSalvarClick();
        salvou = true;
        return int(QDialog::Accepted);
    });
    TFormLogin::AbrirCadEmpresa();
    EXPECT_TRUE(salvou);
    ASSERT_FALSE(op.modalNames.empty());
    EXPECT_EQ(op.modalNames.back(), QStringLiteral("FormCadEmpresa"));
    EXPECT_TRUE(aberta.isNull()); // freed after it closed
    ASSERT_EQ(p->dm->Tabelas().CONTRIBUINTE.recordCount(), 1);
    EXPECT_EQ(p->dm->Tabelas().CONTRIBUINTE.value(0, "NOMEFANTASIA").toString(), QStringLiteral("LOJA NOVA"));
}

TEST_F(CadEmpresa, OnlyLeavingTheFieldRunsItsExit)
{
    abrir();
    f->btnNovoClick();
    digitar("CNPJ", "11222333000181");
    // Two NÃO replies are queued, so neither focus event below could start a lookup.
    op.buttons = {1, 1};
    // Switching to another window also sends FocusOut, with this reason. The exit must not run
    // then, or the operator would be asked on coming back without having left the field.
    QFocusEvent outraJanela(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(f->EditCPFCNPJ, &outraJanela);
    EXPECT_TRUE(op.messages.empty());
    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    // sendEvent delivers before it returns, so the message can be checked on the next line.
    QCoreApplication::sendEvent(f->EditCPFCNPJ, &tab);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Deseja Tentar Buscar Dados Automaticamente?"));
}
