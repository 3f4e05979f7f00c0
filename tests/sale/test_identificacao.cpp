// Customer identification: the checks of "Confirmar" in the order the
// operator meets the fields (documents, names, postal code, address), the
// postal-code and city-code lookups against an HTTPS stand-in of the
// services, the register search with vehicles, and the dialog as the
// coupon record sees it.
#include "support/HttpsStub.h"
#include "support/LojaFixture.h"

#include "platform/DataSet.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFuncoes.h"
#include "sale/uFormIdentificaCliente.h"
#include "services/KvCEP.h"
#include "services/KvIBGE.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <httplib.h>

namespace {

// The declaration names iso-8859-1, but the handler sends this text with charset=utf-8 in the
// header, and the lookup test expects "SÃO PAULO" with its accent intact. Street type and street
// name are separate elements, which the form is expected to join as "AVENIDA PAULISTA".
const char* const kWebCep = R"(<?xml version="1.0" encoding="iso-8859-1"?>
<webservicecep><quantidade>1</quantidade><resultado>1</resultado>
<uf>SP</uf><cidade>São Paulo</cidade><bairro>Bela Vista</bairro>
<tipo_logradouro>Avenida</tipo_logradouro><logradouro>Paulista</logradouro></webservicecep>)";

// Each test gets a fresh stub and a fresh form already pointed at it. A test that builds another
// form must redirect that one too, because the service addresses are set on the form's own
// components.
class IdentificacaoTest : public LojaFixture {
protected:
    // The postal-code and localities services; only 01310-100 is known.
    kvtest::HttpsStub gw;
    // Held by pointer so that a test can replace the form midway and TearDown can destroy it at a
    // chosen moment.
    std::unique_ptr<TFormIdentificaCliente> f;

    void SetUp() override
    {
        LojaFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        // An unknown code is still an HTTP success, with resultado 0 in the body, so the form has
        // to read the body to tell the two apart. The match is on bare digits: 01310-100 must
        // arrive as 01310100.
        gw.server().Get("/web_cep.php", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("cep") == "01310100")
                res.set_content(kWebCep, "text/xml; charset=utf-8");
            else
                res.set_content("<webservicecep><resultado>0</resultado></webservicecep>", "text/xml");
        });
        // The lookup takes two steps: the state's initials give an id here, and the id selects the
        // city list. SP gives 35, hence estados/35/municipios.
        gw.answer("/api/v1/localidades/estados/", 200,
                  R"([{"id":35,"sigla":"SP","nome":"São Paulo","regiao":{"sigla":"SE","nome":"Sudeste"}},
                      {"id":33,"sigla":"RJ","nome":"Rio de Janeiro","regiao":{"sigla":"SE","nome":"Sudeste"}}])",
                  "application/json;charset=UTF-8");
        gw.answer("/api/v1/localidades/estados/35/municipios", 200,
                  R"([{"id":3550308,"nome":"São Paulo","microrregiao":{"mesorregiao":{"UF":{"id":35,"sigla":"SP"}}}},
                      {"id":3509502,"nome":"Campinas","microrregiao":{"mesorregiao":{"UF":{"id":35,"sigla":"SP"}}}}])",
                  "application/json;charset=UTF-8");
        // A known state with an empty city list, which is a different case from a state missing
        // from the list above.
        gw.answer("/api/v1/localidades/estados/33/municipios", 200, "[]", "application/json;charset=UTF-8");
        gw.start();
        criar();
    }
    void TearDown() override
    {
        // The form was given addresses of objects reached through the base fixture, so it goes
        // before the base tears them down.
        f.reset();
        LojaFixture::TearDown();
    }

    TServicosIdentificaCliente servicos() { return {&d->Conexoes().Conexao, &d->Valores()}; }

    // Builds the form first and redirects its two services afterwards. It needs gw.url(), so SetUp
    // calls it once the stub has started.
    void criar()
    {
        f = std::make_unique<TFormIdentificaCliente>(servicos());
        f->KvCEP1->SetBaseURL(wsKingHost, gw.url());
        f->KvIBGE1->URLServico = gw.url();
    }

    // Keys are Qt object names. setText neither sends key events nor moves the focus, so the exit
    // handlers are not triggered as they would be by an operator leaving a field.
    void preencher(const std::map<QString, QString>& campos)
    {
        for (const auto& [nome, texto] : campos) {
            auto* e = f->findChild<QLineEdit*>(nome);
            // An ASSERT in a helper returns from the helper only; the calling test carries on with
            // the remaining fields unfilled.
            ASSERT_NE(e, nullptr) << nome.toStdString();
            e->setText(texto);
        }
    }

    // Chooses row 'linha' of the next search dialog (-1: closes it).
    static std::function<int(QDialog*)> escolher(int linha, QString* titulo = nullptr)
    {
        // The row is captured by value, but titulo is a bare pointer: the string must outlive the
        // moment the dialog is run, not just this call. The cast is unchecked, so queue this only
        // where a search dialog is the next to open.
        return [linha, titulo](QDialog* d) {
            auto* p = static_cast<TFormPesquisaPadrao*>(d);
            if (titulo)
                *titulo = p->windowTitle();
            if (linha < 0)
                return int(QDialog::Rejected);
            p->show();
            // Rows count from zero: 0 is the first one listed. The double-click handler then takes
            // the current row and sets the result returned below.
            p->dsPesquisa->setRecNo(linha);
            p->GridPesquisaDblClick();
            return p->result();
        };
    }
};

} // namespace

TEST_F(IdentificacaoTest, ConfirmChecksInOrderWithTheValidatorsMessages)
{
    // A set that passes every check; each case overrides only what it names. The CPF's check
    // digits are worked out by weighted sums: 295 mod 11 = 9 gives 2, then 347 mod 11 = 6 gives 5,
    // hence the ending 25.
    const std::map<QString, QString> completo{
        {"EditCNPJ", "52998224725"}, {"EditNome", "MARIA SILVA"}, {"EditCEP", "01310-200"},
        {"EditEndereco", "AV PAULISTA"}, {"EditNumero", "1000"}, {"EditBairro", "BELA VISTA"},
        {"EditCidade", "SAO PAULO"}, {"EditUF", "SP"}, {"EditCMun", "3550308"}};
    // 52998224724 fails on its last check digit. 11111111111 satisfies the arithmetic and is
    // refused for its repeated digit, with a message of its own. Thirteen digits get the CNPJ
    // length message. With "C" the address may be blank, but a one-letter name is refused; without
    // it the reverse holds.
    const struct {
        const char* tipo;
        std::map<QString, QString> mudar;
        QString mensagem; // empty: accepted
        QString titulo;
        QString foco;
    } casos[] = {
        {"C", {{"EditCNPJ", ""}}, "Favor Preencher CPF/CNPJ!", "Aviso", "EditCNPJ"},
        {"C", {{"EditCNPJ", "52998224724"}}, "CPF inválido.", "Aviso", "EditCNPJ"},
        {"C", {{"EditCNPJ", "11111111111"}}, "CPF inválido !", "Aviso", "EditCNPJ"},
        {"C", {{"EditCNPJ", "11222333000182"}}, "CNPJ inválido.", "Aviso", "EditCNPJ"},
        {"C", {{"EditCNPJ", "1122233300018"}}, "CNPJ deve ter 14 dígitos. (Apenas números)", "Aviso", "EditCNPJ"},
        {"C", {{"EditNome", "  "}}, "Favor Preencher Nome!", "Aviso", "EditNome"},
        {"C", {{"EditNome", "A"}}, "O nome deve conter ao menos 2 letras", "Atenção", "EditNome"},
        {"C", {{"EditCEP", ""}, {"EditCMun", ""}}, {}, {}, {}},
        {"C", {{"EditCNPJ", "11222333000181"}}, {}, {}, {}},
        // Without "C" a one-letter name passes and the address follows.
        {"", {{"EditNome", "A"}, {"EditCEP", ""}}, "Favor Preencher CEP!", "Aviso", "EditCEP"},
        {"", {{"EditCEP", "0131"}}, "CEP deve ter 8 dígitos. (Apenas números)", "Aviso", "EditCEP"},
        {"", {{"EditUF", "RJ"}}, "CEP inválido para RJ !", "Aviso", "EditCEP"},
        {"", {{"EditEndereco", ""}}, "Favor Preencher Endereço!", "Aviso", "EditEndereco"},
        {"", {{"EditNumero", ""}}, "Favor Preencher Número!", "Aviso", "EditNumero"},
        {"", {{"EditBairro", ""}}, "Favor Preencher Bairro!", "Aviso", "EditBairro"},
        {"", {{"EditCMun", ""}}, "Favor Preencher Código do Município!", "Aviso", "EditCMun"},
        {"", {}, {}, {}, {}},
        {"", {{"EditNome", "A"}}, {}, {}, {}},
    };
    for (const auto& c : casos) {
        op.messages.clear();
        auto campos = completo;
        for (const auto& [k, v] : c.mudar)
            campos[k] = v;
        // An accepted case closes the dialog, so it is shown again for each round.
        f->show();
        f->vTipoOperacao = QString::fromLatin1(c.tipo);
        preencher(campos);
        // -1 is neither Accepted (1) nor Rejected (0), so the result of an earlier accepted case
        // cannot satisfy the check below.
        f->setResult(-1);
        f->btnPadrao->click();
        const std::string ctx = std::string(c.tipo) + " " + (c.mudar.empty() ? "" : c.mudar.begin()->second.toStdString());
        if (c.mensagem.isEmpty()) {
            EXPECT_TRUE(op.messages.empty()) << ctx << ": " << op.lastText().toStdString();
            EXPECT_EQ(f->result(), QDialog::Accepted) << ctx;
            continue;
        }
        // Exactly one message: checking stops at the first field refused.
        ASSERT_EQ(op.messages.size(), 1u) << ctx;
        EXPECT_EQ(op.messages[0].text, c.mensagem) << ctx;
        EXPECT_EQ(op.messages[0].title, c.titulo) << ctx;
        EXPECT_TRUE(f->isVisible()) << ctx;
        // Asking the form for its focus widget, rather than the application, gives an answer even
        // when the window is not the active one.
        EXPECT_EQ(f->focusWidget() ? f->focusWidget()->objectName() : QString(), c.foco) << ctx;
    }
}

TEST_F(IdentificacaoTest, FieldsTakeDigitsOrUpperCaseAndThePlateIsCleaned)
{
    f->show();
    // Real key events, unlike setText, pass through the field's input rules: the dots, the hyphen
    // and the letter are dropped and eleven digits remain.
    QTest::keyClicks(f->EditCNPJ, "529.982a24-725");
    EXPECT_EQ(f->EditCNPJ->text(), "52998224725");
    QTest::keyClicks(f->EditNome, "maria");
    EXPECT_EQ(f->EditNome->text(), "MARIA");
    f->EditPlaca->setText("ABC-1D23");
    f->EditPlacaExit();
    EXPECT_EQ(f->EditPlaca->text(), "ABC1D23");
    op.messages.clear();
    f->EditNome->setText("M");
    f->EditNomeExit();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].title, "Atenção");
}

TEST_F(IdentificacaoTest, PostalCodeAndCityCodeLookupsOverHttps)
{
    // The key is an installation setting, kept enciphered.
    st.write("ConfigGeral.ini", ("[CEP]\nCHAVE=" + TExec::Crypt("C", "AbC/12.x") + "\n").toUtf8());
    // The form built in SetUp came before the setting was written and still has no key; the key is
    // read when a form is built.
    EXPECT_TRUE(f->KvCEP1->ChaveAcesso.isEmpty());
    f = std::make_unique<TFormIdentificaCliente>(servicos());
    EXPECT_EQ(f->KvCEP1->ChaveAcesso, "AbC/12.x");
    // This must come before the redirection below, while the component still has its default
    // address.
    EXPECT_TRUE(f->KvCEP1->URL().startsWith("https://")) << "the key never travels in clear";
    f->KvCEP1->SetBaseURL(wsKingHost, gw.url());
    f->KvIBGE1->URLServico = gw.url();

    f->show();

    f->EditCEP->setText("01310-100");
    // One call runs the whole chain: the postal code fills street, district, city and state, and
    // the last two then find the city code.
    f->EditCEPExit();
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_EQ(f->EditEndereco->text(), "AVENIDA PAULISTA");
    EXPECT_EQ(f->EditBairro->text(), "BELA VISTA");
    EXPECT_EQ(f->EditCidade->text(), "SÃO PAULO");
    EXPECT_EQ(f->EditUF->text(), "SP");
    EXPECT_EQ(f->EditCMun->text(), "3550308") << "accents and case do not matter to the city search";
    // The stub records the city lookups as well, so the whole list is searched. The expected
    // target shows the key deciphered, its slash left as it is, and the hyphen removed from the
    // postal code.
    bool viuChave = false;
    for (const auto& r : gw.requests())
        viuChave = viuChave || r.target == "/web_cep.php?auth=AbC/12.x&formato=xml&cep=01310100";
    EXPECT_TRUE(viuChave);

    // A code the service does not know changes nothing.
    f->EditCEP->setText("99999-999");
    f->EditCEPExit();
    EXPECT_EQ(f->EditEndereco->text(), "AVENIDA PAULISTA");
    EXPECT_TRUE(op.messages.empty());

    // City typed by hand: the code follows the state; none found keeps it.
    const struct {
        const char *cidade, *uf, *codigo;
    } cidades[] = {{"campinas", "SP", "3509502"}, {"Niteroi", "RJ", "3509502"}, {"", "SP", "3509502"}};
    // The rounds build on each other. "campinas" replaces 3550308 with 3509502; Niteroi meets RJ's
    // empty list and the blank city has nothing to find, so both must leave 3509502 in place.
    for (const auto& c : cidades) {
        f->EditCidade->setText(c.cidade);
        f->EditUF->setText(c.uf);
        f->EditUFExit();
        EXPECT_EQ(f->EditCMun->text(), c.codigo) << c.cidade;
    }
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();

    // A state the institute does not have is told, not thrown.
    f->EditCidade->setText("X");
    f->EditUF->setText("ZZ");
    f->EditUFExit();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].title, "Erro");
    // Blank digits are refused by the lookup before any request.
    const size_t pedidos = gw.count();
    f->EditCEP->setText("-");
    f->EditCEPExit();
    EXPECT_EQ(gw.count(), pedidos);
    EXPECT_EQ(op.lastText(), "CEP é obrigatório e deve ser informado!");
}

TEST_F(IdentificacaoTest, RegisteredCustomerVehiclesAndClearing)
{
    // ANA's CPF is stored with punctuation, while the field is expected to show digits only.
    // BRUNO's INATIVO is NULL, and he must still be listed.
    exec("insert into CLIENTES (ID, RAZAOSOCIAL, CPF_CNPJ, TIPO_CAD, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, CEP, "
         "CODMUN, DIA_VENC, DIAS, INATIVO) values "
         "(5, 'ANA SOUZA', '529.982.247-25', 1, 'RUA A', '10', 'CENTRO', 'CAMPINAS', 'SP', '13010001', 3509502, 15, 30, 'N'), "
         "(6, 'BRUNO LIMA', '11222333000181', 4, 'RUA B', '2', 'CENTRO', 'CAMPINAS', 'SP', '13010002', 3509502, 5, 0, NULL), "
         "(8, 'INATIVO', '11111111111', 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 'S'), "
         "(9, 'FORNECEDOR', '11111111111', 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 'N')");
    // Inserted with XYZ9A99 first, so a list ordered by plate differs from one in insertion order.
    exec("insert into CLIENTES_VEICULO (ID_CLIENTE, PLACA, MARCA, MODELO, ANO) values (5, 'XYZ9A99', 'FIAT', 'UNO', '2010'), "
         "(5, 'ABC1D23', 'VW', 'GOL', '2015')");
    f->show();

    // The first in name order is ANA; her two vehicles are offered, the list closed.
    QString titulo, tituloVeiculos;
    // Dialogs consume this queue in order: the customer search, then the vehicle search that opens
    // because ANA has vehicles.
    op.modals = {escolher(0, &titulo), escolher(-1, &tituloVeiculos)};
    f->btnPesquisaCliente->click();
    EXPECT_EQ(titulo, "Pesquisa de Clientes");
    EXPECT_EQ(tituloVeiculos, "Pesquisa de Veiculos");
    EXPECT_EQ(f->FIDCliente, 5);
    EXPECT_EQ(f->FDiaVenc, 15);
    EXPECT_EQ(f->FDIAS, 30);
    EXPECT_EQ(f->EditCNPJ->text(), "52998224725");
    EXPECT_EQ(f->EditNome->text(), "ANA SOUZA");
    EXPECT_FALSE(f->EditCNPJ->isEnabled());
    EXPECT_FALSE(f->EditNome->isEnabled());
    EXPECT_EQ(f->EditCMun->text(), "3509502");
    EXPECT_EQ(f->EditPlaca->text(), "");
    // Closing the vehicle list leaves the plate empty and locked; it does not open it for typing.
    EXPECT_FALSE(f->EditPlaca->isEnabled());

    // Choosing the second vehicle (ABC1D23 comes first by plate).
    op.modals = {escolher(0), escolher(1)};
    f->btnPesquisaCliente->click();
    EXPECT_EQ(f->EditPlaca->text(), "XYZ9A99");

    // BRUNO has no vehicle: the plate is typed.
    op.modals = {escolher(1)};
    f->btnPesquisaCliente->click();
    EXPECT_EQ(f->FIDCliente, 6);
    EXPECT_TRUE(f->EditPlaca->isEnabled());
    // The single queued answer was used by the customer search.
    EXPECT_EQ(op.modals.size(), 0u);

    // The form's own clearing keeps the customer and the locked fields...
    f->LimparCampos();
    EXPECT_EQ(f->FIDCliente, 6);
    EXPECT_EQ(f->EditCNPJ->text(), "");
    EXPECT_FALSE(f->EditCNPJ->isEnabled());
    // Locking is applied when the form is shown, so it takes a hide and a show to see whether the
    // customer is still remembered.
    f->hide();
    f->show();
    EXPECT_FALSE(f->EditNome->isEnabled()) << "still a chosen customer";
    // ...the coupon record's clearing also forgets the customer.
    f->Identificacao().LimparCampos();
    // 0 stands for no registered customer; the two fields open again at the next show.
    EXPECT_EQ(f->FIDCliente, 0);
    f->hide();
    f->show();
    EXPECT_TRUE(f->EditNome->isEnabled());
    EXPECT_TRUE(f->EditCNPJ->isEnabled());
}

TEST_F(IdentificacaoTest, TheCouponRecordShowsItAndReadsItBack)
{
    f->vTipoOperacao = "C";
    // Hidden beforehand so that finding them visible inside the dialog proves Identificar()
    // brought them back.
    f->Label4->hide();
    f->EditVale->hide();
    IIdentificaCliente& ident = f->Identificacao();
    // One answer for each Identificar() call below. The dialog passed in is the form itself, so
    // the handlers can work on its fields directly.
    op.modals = {[this](QDialog* d) {
                     EXPECT_EQ(d, f.get());
                     d->show();
                     EXPECT_TRUE(f->Label4->isVisible());
                     EXPECT_TRUE(f->EditVale->isVisible());
                     f->EditCNPJ->setText("11222333000181");
                     f->EditNome->setText("EMPRESA X");
                     f->EditPlaca->setText("ABC1D23");
                     f->EditHodometro->setText("12000");
                     f->btnPadrao->click();
                     return d->result();
                 },
                 [this](QDialog* d) {
                     d->show();
                     f->EditCNPJ->setText("11222333000182");
                     f->EditNome->setText("EMPRESA X");
                     f->btnPadrao->click(); // refused: the dialog stays open
                     f->btnCancelar->click();
                     return d->result();
                 }};
    ASSERT_TRUE(ident.Identificar());
    // Taken as a copy before the second call changes the fields.
    const TDadosCliente dados = ident.Dados();
    EXPECT_EQ(dados.CPF_CNPJ, "11222333000181");
    EXPECT_EQ(dados.NOME, "EMPRESA X");
    EXPECT_EQ(dados.PLACA, "ABC1D23");
    EXPECT_EQ(dados.HODOMETRO, "12000");
    // The customer was typed, not picked from the register, so there is no id.
    EXPECT_EQ(dados.ID_CLIENTE, 0);
    // Cancelling after the refused confirmation makes the call return false, and the refusal stays
    // the last message shown.
    EXPECT_FALSE(ident.Identificar());
    EXPECT_EQ(op.lastText(), "CNPJ inválido.");
}
