/*
 * Runs the register data module against a real test database. It covers the default card brands
 * created at start-up, the salespeople and cards loaded for the current company, and the CNPJ, CEP
 * and CPF lookups that fill its in-memory tables. The fixture holds back the automatic start, so a
 * test can prepare rows or configuration and then call iniciar itself. A restart is p.reset()
 * followed by iniciar again, with the database contents kept in between. The lookup tests first
 * start a local stub with canned JSON, because its address has to be known before the module can
 * query it.
 */
#include "platform/Database.h"
#include "support/HttpsStub.h"
#include "support/SaleScreenFixture.h"

#include "services/KvHTTP.h"
#include "core/udmCadastro.h"
#include "core/udmPrincipal.h"
#include "core/uFuncoes.h"
#include "core/ConexoesEstacao.h"
#include "core/TabelasTrabalho.h"


namespace {

class Cadastros : public SaleScreenFixture {
protected:
    // gtest runs this constructor before SetUp, so the flag is already false when the base fixture
    // looks at it.
    Cadastros() { iniciarNoSetUp = false; }

    // Hides the base function of the same name and adds the null check, because the tests
    // dereference Cadastros() straight after this call.
    void iniciar(const QString& configExtra = {})
    {
        SaleScreenFixture::iniciar(configExtra);
        ASSERT_NE(p->Cadastros(), nullptr);
    }
};

// The result object fills cdsHUBDEV and its inscricoes_estaduais array fills cdsHUBDEVIE, one row
// here. The two registration numbers are written differently, so a test can tell which of them a
// column was read from.
const char* kCnpj = R"({"status":true,"return":"OK","result":{
  "numero_de_inscricao":"11.222.333/0001-81","nome":"Mercado Bom Preço Ltda","fantasia":"Bom Preço",
  "logradouro":"Rua das Flores","numero":"100","complemento":"sala 2","bairro":"Centro",
  "municipio":"Curitiba","uf":"pr","cep":"80.010-000","email":"contato@bompreco.com.br",
  "atividade_principal":{"code":"47.11-3-02"},
  "inscricoes_estaduais":[{"inscricao_estadual":"90.123.456-7","ie_uf_origem":"9012345-67","ativo":true}]}})";

const char* kCep = R"({"status":true,"return":"OK","result":{"cep":"80010000","logradouro":"Rua das Flores",
  "bairro":"Centro","localidade":"Curitiba","uf":"PR","ibge":"4106902"}})";

} // namespace

TEST_F(Cadastros, FirstStartCreatesTheTwoDefaultCardBrandsOnce)
{
    criarLoja();
    iniciar();
    // Goes through p on each call instead of keeping a reference, so it still works after the
    // restart below has replaced the module.
    const auto nomes = [&] {
        QStringList r;
        const kv::DataSet& b = p->Cadastros()->CF_BANDEIRA;
        for (int i = 0; i < b.recordCount(); ++i)
            r << b.value(i, "DESCRICAO").toString() + u'/' + b.value(i, "GP").toString();
        return r;
    };
    // QStringList compares in order, so this fixes the sequence of the brands as well as their
    // names and GP.
    EXPECT_EQ(nomes(), (QStringList{QStringLiteral("CARTÃO CRÉDITO/1"), QStringLiteral("*CARTÃO DÉBITO/1")}));
    // The first instance goes before the second starts on the same database. That start finds the
    // two brands already stored and must add none; a repeated insert would make the stored count
    // 4.
    p.reset();
    iniciar();
    EXPECT_EQ(nomes().size(), 2);
    EXPECT_EQ(p->dm->Conexoes().Conexao.scalar(QStringLiteral("select count(*) from CF_BANDEIRA")).toInt(), 2);
}

TEST_F(Cadastros, DefaultCardBrandsBelongToTheFirstActiveAcquirer)
{
    iniciar();
    // With the table emptied, the next start has to create the defaults again, this time with
    // acquirers to choose from.
    exec(QStringLiteral("delete from CF_BANDEIRA"));
    // The expected owner is 7. Row 3 has a lower ID but is inactive, row 4 is TIPO_CAD 1 without
    // INSTPAG, and 9 comes after 7.
    exec(QStringLiteral("insert into CLIENTES (ID, NOMEFANTASIA, TIPO_CAD, INSTPAG, INATIVO) values "
                        "(3, 'INATIVA', 2, 'S', 'S'), (4, 'CLIENTE', 1, 'N', 'N'), (7, 'REDE', 2, 'S', 'N'), "
                        "(9, 'OUTRA', 2, 'S', null)"));
    p.reset();
    iniciar();
    const kv::DataSet& b = p->Cadastros()->CF_BANDEIRA;
    ASSERT_EQ(b.recordCount(), 2);
    for (int i = 0; i < b.recordCount(); ++i)
        EXPECT_EQ(b.value(i, "ID_CLIENTE").toInt(), 7) << b.value(i, "DESCRICAO").toString().toStdString();
}

TEST_F(Cadastros, SalespeopleAreThoseOfTheCompanyStillActive)
{
    iniciar();
    exec(QStringLiteral("insert into CONTRIBUINTE (ID, CNPJ) values (5, '11222333000181')"));
    // Zeca (null INATIVO) and Ana ('N') remain. Bia is inactive, and Caio is active but linked to
    // company 9 instead of 5.
    exec(QStringLiteral("insert into VENDEDOR (ID, NOME, INATIVO) values (1, 'Zeca', null), (2, 'Ana', 'N'), "
                        "(3, 'Bia', 'S'), (4, 'Caio', 'N')"));
    exec(QStringLiteral("update VENDEDOR set CPF = '123.456.789-09', RG = '12.345.678-9' where ID = 2"));
    exec(QStringLiteral("insert into VENDEDOR_EMPRESA (ID_VENDEDOR, ID_CONTRIBUINTE) values (1, 5), (2, 5), (3, 5), (4, 9)"));
    // Both cards belong to Ana; A0 has a cancellation date and drops out, which leaves A1.
    exec(QStringLiteral("insert into CARTAO_ID (ID_VENDEDOR, IDENTFID, DATA_CANC) values (2, 'A1', null), (2, 'A0', '2026-01-01')"));
    // Company 5 was inserted after the start, so the shared table is reopened to hold it before
    // DataModuleCreate loads the lists again.
    p->dm->Tabelas().CONTRIBUINTE.open(p->dm->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
    p->Cadastros()->DataModuleCreate();
    QStringList nomes;
    for (int i = 0; i < p->Cadastros()->VENDEDOR.recordCount(); ++i)
        nomes << p->Cadastros()->VENDEDOR.value(i, "NOME").toString();
    // The order is by name, not by ID; the checks on rows 0 and 1 below rely on it.
    EXPECT_EQ(nomes, (QStringList{QStringLiteral("Ana"), QStringLiteral("Zeca")}));
    // The attendant's documents come with the register's row.
    EXPECT_EQ(p->Cadastros()->VENDEDOR.value(0, "CPF").toString(), QStringLiteral("123.456.789-09"));
    EXPECT_EQ(p->Cadastros()->VENDEDOR.value(0, "RG").toString(), QStringLiteral("12.345.678-9"));
    EXPECT_TRUE(p->Cadastros()->VENDEDOR.value(1, "CPF").isNull());
    ASSERT_EQ(p->Cadastros()->CARTAO_ID.recordCount(), 1);
    EXPECT_EQ(p->Cadastros()->CARTAO_ID.value(0, "IDENTFID").toString(), QStringLiteral("A1"));

    // The hook changes the parameters in place: the 99 given here must give way to the current
    // company's 5.
    kv::db::Params tanque{{"NRTANQUE", "01"}, {"ID_CONTRIBUINTE", 99}};
    p->Cadastros()->TANQUESBeforePost(tanque);
    EXPECT_EQ(tanque.value("ID_CONTRIBUINTE").toInt(), 5);
}

TEST_F(Cadastros, CnpjLookupOverHttpsFillsBothTablesAndKeepsTheTokenOutOfTheAddress)
{
    kvtest::HttpsStub stub;
    stub.answer("/v2/cnpj/", 200, kCnpj, "application/json");
    stub.answer("/v2/cep/", 200, kCep, "application/json");
    stub.answer("/v2/cpf/", 200, R"({"return":"NOK","message":"CPF inválido"})", "application/json");
    stub.start();

    const QString token = QStringLiteral("Tk0123456789abcdefghijKLMNOP");
    // The token is configured in enciphered form. The two-argument arg() fills both marks in one
    // pass, so a percent sign in the cipher text is left alone. The address ends in a slash, which
    // must not be doubled in the targets checked below.
    iniciar(QStringLiteral("[HUBDEV]\r\nURL=%1/\r\nTOKEN=%2\r\n").arg(stub.url(), TExec::Crypt(QStringLiteral("C"), token)));
    TdmCadastros& c = *p->Cadastros();

    ASSERT_EQ(c.HubDevConsulta(QStringLiteral("11.222.333/0001-81"), QStringLiteral("CNPJ")), QStringLiteral("OK"));
    auto r = stub.last();
    EXPECT_EQ(r.method, "GET");
    // The document goes out as typed, percent-encoded: the slash becomes %2F while dots and hyphen
    // stay.
    EXPECT_EQ(r.target, "/v2/cnpj/?cnpj=11.222.333%2F0001-81&ie=1");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + token.toStdString());
    EXPECT_EQ(r.target.find(token.toStdString()), std::string::npos);
    EXPECT_EQ(c.cdsHUBDEV.recordCount(), 1);
    EXPECT_EQ(c.cdsHUBDEV.asString("nome"), QStringLiteral("Mercado Bom Preço Ltda"));
    EXPECT_EQ(c.cdsHUBDEV.asString("cep"), QStringLiteral("80.010-000"));
    ASSERT_EQ(c.cdsHUBDEVIE.recordCount(), 1);
    EXPECT_EQ(c.cdsHUBDEVIE.asString("ie_uf_origem"), QStringLiteral("9012345-67"));

    // "No data" keeps the last answer for the caller.
    EXPECT_EQ(c.HubDevConsulta(QStringLiteral("123"), QStringLiteral("CPF"), QStringLiteral("01/02/1990")),
              QStringLiteral("Erro"));
    EXPECT_EQ(stub.last().target, "/v2/cpf/?cpf=123&data=01%2F02%2F1990");
    EXPECT_EQ(c.cdsHUBDEV.asString("nome"), QStringLiteral("Mercado Bom Preço Ltda"));

    // Typed text cannot add query keys of its own.
    ASSERT_EQ(c.HubDevConsulta(QStringLiteral("80010-000&token=x"), QStringLiteral("CEP")), QStringLiteral("OK"));
    EXPECT_EQ(stub.last().target, "/v2/cep/?cep=80010-000%26token%3Dx");
    EXPECT_EQ(c.cdsHUBDEV.asString("ibge"), QStringLiteral("4106902"));

    // The kind is matched by case: lower-case "cnpj" gives an empty result and sends no request.
    const size_t antes = stub.count();
    EXPECT_EQ(c.HubDevConsulta(QStringLiteral("1"), QStringLiteral("cnpj")), QString());
    EXPECT_EQ(stub.count(), antes);
}

TEST_F(Cadastros, LookupFailuresRaiseAndACnpjWithoutRegistrationsClearsTheOldOnes)
{
    kvsim::HttpStub stub;
    stub.answer("/v2/cnpj/", 200, kCnpj, "application/json");
    stub.start();
    iniciar();
    TdmCadastros& c = *p->Cadastros();
    // Set after the start and still used by the next query, which lets the test move to a second
    // server later.
    c.HubDevURL = stub.url();
    ASSERT_EQ(c.HubDevConsulta(QStringLiteral("11222333000181"), QStringLiteral("CNPJ")), QStringLiteral("OK"));
    ASSERT_EQ(c.cdsHUBDEVIE.recordCount(), 1);

    kvsim::HttpStub outro;
    outro.answer("/v2/cnpj/", 200, R"({"return":"OK","result":{"nome":"Outra Ltda","inscricoes_estaduais":[]}})",
                 "application/json");
    outro.answer("/v2/cep/", 500, "falhou");
    outro.answer("/v2/cpf/", 200, "<html>manutenção</html>", "text/html");
    outro.start();
    c.HubDevURL = outro.url();
    ASSERT_EQ(c.HubDevConsulta(QStringLiteral("99888777000166"), QStringLiteral("CNPJ")), QStringLiteral("OK"));
    EXPECT_EQ(c.cdsHUBDEV.asString("nome"), QStringLiteral("Outra Ltda"));
    // An empty array must empty the table, or the previous company's registration would stand
    // beside the new name.
    EXPECT_EQ(c.cdsHUBDEVIE.recordCount(), 0);

    // Four failures raise the same exception type: status 500, a 200 whose body is HTML instead of
    // JSON, a stopped server and an empty address.
    EXPECT_THROW(c.HubDevConsulta(QStringLiteral("80010000"), QStringLiteral("CEP")), EKvHTTPError);
    EXPECT_THROW(c.HubDevConsulta(QStringLiteral("1"), QStringLiteral("CPF")), EKvHTTPError);
    outro.stop();
    EXPECT_THROW(c.HubDevConsulta(QStringLiteral("80010000"), QStringLiteral("CEP")), EKvHTTPError);
    c.HubDevURL.clear();
    EXPECT_THROW(c.HubDevConsulta(QStringLiteral("80010000"), QStringLiteral("CEP")), EKvHTTPError);
    // The failed calls left the last good answer in place.
    EXPECT_EQ(c.cdsHUBDEV.asString("nome"), QStringLiteral("Outra Ltda"));
}
