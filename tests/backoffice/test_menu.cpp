// The operations menu headless: the settings it loads and writes (switches
// at the click, values with "Salvar" and its LOG rows), the secrets it keeps
// enciphered, the TEF program path it refuses, TEF administration, the EAD
// signing of a file and the cash face without and with its handlers.
#include "AdministracaoTef.h"
#include "platform/Database.h"
#include "support/LojaFixture.h"

#include "backoffice/Consultas.h"
#include "backoffice/FaceCaixa.h"
#include "backoffice/RetaguardaMenu.h"
#include "backoffice/uFormMenu.h"
#include "core/ArquivosEstacao.h"
#include "core/uFuncoes.h"
#include "payment/uFormBandeira.h"
#include "payment/uFormPinTef.h"
#include "platform/IniFile.h"
#include "platform/Texto.h"
#include "sale/ServicosVenda.h"
#include "tef/KvTEFResp.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace {

class Menu : public LojaFixture {
protected:
    std::unique_ptr<TFormMenu> f;
    std::vector<int> timer;          // intervals set on the automatic-fueling timer
    std::vector<int> administrados;  // gateways whose administration ran
    int estadosLivres = 0, mensagensFechadas = 0, precos = 0;
    QString arquivoEscolhido;
    std::function<void(const QString&)> assinar = [](const QString& a) {
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("EADASSINADO\r\n");
    };
    std::function<void(int)> admTef = [this](int gp) { administrados.push_back(gp); };
    int tipoAtividade = 1;
    bool autoCF = false, pinTef = false;
    int psp = 0;
    QByteArray chavePrivada = "-----BEGIN PRIVATE KEY-----";

    TServicosMenu servicos()
    {
        TServicosMenu s;
        s.estacao = kv::retaguarda::TEstacaoRetaguarda{d->Pecas(), nullptr};
        s.pasta = st.path();
        s.tipoAtividade = tipoAtividade;
        s.autoCF = autoCF;
        s.pinTef = pinTef;
        s.nomeUsuario = S("CAIXA");
        s.idUsuario = 2;
        s.timerAbastec = [this](int ms) { timer.push_back(ms); };
        s.estadoLivre = [this] { ++estadosLivres; };
        s.admTef = [this](int gp) { admTef(gp); };
        s.fecharMensagemTef = [this] { ++mensagensFechadas; };
        s.alterarPreco = [this](QWidget*) { ++precos; };
        s.escolherArquivo = [this](QWidget*, const QString&, const QString&) { return arquivoEscolhido; };
        s.assinarEAD = [this](const QString& a) { assinar(a); };
        s.chavePrivadaEAD = [this] { return chavePrivada; };
        s.tipoPSP = [this] { return psp; };
        return s;
    }
    TFormMenu& abrir(const QString& modo, IFaceCaixa* face = nullptr)
    {
        f = std::make_unique<TFormMenu>(servicos(), face);
        f->vOperacao = modo;
        f->vIDUsuario = 2;
        f->show();
        return *f;
    }
    void TearDown() override
    {
        f.reset();
        LojaFixture::TearDown();
    }
    template <class W>
    W* w(const char* nome)
    {
        W* x = f->findChild<W*>(QString::fromLatin1(nome));
        EXPECT_NE(x, nullptr) << nome;
        return x;
    }
    kv::config::TArquivoEstacao params() { return kv::config::TArquivoEstacao(kv::config::Arquivo::Params, st.path()); }
    QStringList log()
    {
        QStringList l;
        for (const QSqlRecord& r :
             d->Conexoes().ConnAuditoria.rows(S("select FUNCAO, ID_USUARIO from LOG order by ID"))) {
            l << r.value(0).toString();
            EXPECT_EQ(r.value(1).toInt(), 2);
        }
        return l;
    }
};

TEST_F(Menu, AStationWithoutFilesOpensWithTheDefaults)
{
    abrir(S("M"));
    EXPECT_EQ(f->LabelTitulo->text(), S("Menu"));
    EXPECT_EQ(f->PageControl1->currentWidget(), f->TabMenu);
    EXPECT_EQ(f->pcMenu->currentWidget(), f->TabInicio);
    const QList<QCheckBox*> chaves = f->findChildren<QCheckBox*>();
    EXPECT_EQ(chaves.size(), 31 + 10 + 1 + 2); // parameters and scale label, TEF, GP, wallet and e-mail
    for (QCheckBox* c : chaves)
        EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    EXPECT_EQ(f->cbxRamo->currentText(), S("Comércio"));
    EXPECT_EQ(f->cbxPaginacao->currentText(), S("pcNone"));
    EXPECT_EQ(f->cbxPaginacao->count(), 7);
    EXPECT_EQ(f->EditTempo->text(), S("00:05:00"));
    EXPECT_EQ(f->EditViasCarteira->text(), S("2"));
    EXPECT_EQ(f->EditViasCartao->text(), S("2"));
    EXPECT_EQ(f->EditViasCupom->text(), S("1"));
    EXPECT_EQ(f->EditIntVias->text(), S("3"));
    EXPECT_EQ(f->EditIntervalo->text(), S("100"));
    EXPECT_EQ(f->cbxTipoBarra->currentText(), S("PESO"));
    EXPECT_EQ(f->EditLojaTef->text(), S("00000000"));
    EXPECT_EQ(f->EditGPTefDial->text(), S("C:\\TEF_DIAL\\tef_dial.exe"));
    EXPECT_TRUE(f->btnAltPreco->isHidden());
    EXPECT_TRUE(f->rgCertTipo->isHidden());
    // Opening wrote nothing.
    EXPECT_FALSE(QFile::exists(st.file(S("params.ini"))));
    EXPECT_FALSE(QFile::exists(st.file(S("TEF.ini"))));
}

TEST_F(Menu, SwitchesAreWrittenAtTheClickAndShownAtTheNextOpening)
{
    abrir(S("M"));
    const struct {
        const char* caixa;
        const char* arquivo;
        const char* secao;
        const char* chave;
        int cliques;
        const char* esperado;
    } casos[] = {
        {"chkNAOIMPRIMIRNAOFISCAL", "params.ini", "CONFIG", "NAOIMPRIMIRNAOFISCAL", 2, "N"},
        {"chkNAOMIL", "params.ini", "CONFIG", "NAOMIL", 1, "S"},
        {"chkNAOLERETQ", "params.ini", "CONFIG", "NAOLERETQ", 1, "S"},
        {"chkDIAL", "TEF.ini", "TEF", "DIAL", 1, "S"},
        {"chkPGW", "TEF.ini", "TEF", "PGW", 3, "S"},
        {"chkAtivaGPAuto", "TEF.ini", "CONFIG", "AtivaGPAuto", 1, "S"},
        {"chkATIVO", "params.ini", "CARTEIRA", "ATIVO", 1, "S"},
        {"chkEMAILATIVO", "params.ini", "EMAIL", "ATIVO", 2, "N"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caixa);
        QCheckBox* b = w<QCheckBox>(c.caixa);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b, f->Chave(S(c.arquivo), S(c.secao), S(c.chave)));
        for (int i = 0; i < c.cliques; ++i)
            b->click();
        kv::IniFile ini(st.file(S(c.arquivo)));
        EXPECT_EQ(ini.readString(S(c.secao), S(c.chave), S("ausente")), S(c.esperado));
    }
    f.reset();
    abrir(S("M"));
    EXPECT_FALSE(w<QCheckBox>("chkNAOIMPRIMIRNAOFISCAL")->isChecked());
    EXPECT_TRUE(w<QCheckBox>("chkNAOMIL")->isChecked());
    EXPECT_TRUE(w<QCheckBox>("chkATIVO")->isChecked());
    EXPECT_FALSE(w<QCheckBox>("chkEMAILATIVO")->isChecked());
    EXPECT_TRUE(w<QCheckBox>("chkPGW")->isChecked());

    // The combos write at once too.
    f->cbxRamo->setCurrentIndex(1);
    emit f->cbxRamo->activated(1);
    f->cbxTipoBarra->setCurrentIndex(1);
    emit f->cbxTipoBarra->activated(1);
    EXPECT_EQ(params().Inteiro(S("CONFIG"), S("ATIVIDADE")), 2);
    EXPECT_EQ(params().Texto(S("CONFIG"), S("TIPOBARRA")), S("T"));
}

TEST_F(Menu, SavingTheParametersLogsTheOldAndNewValues)
{
    st.write(S("params.ini"), "[CONFIG]\r\nTEMPO=00:10:00\r\nVIAS=2\r\n");
    abrir(S("M"));
    f->EditTempo->setText(S("00:07:00"));
    f->EditVias->setText(S("3"));
    f->cbxPaginacao->setCurrentIndex(2);
    f->EditPosICodigo->setText(S("abc"));
    f->EditPosFCodigo->setText(S("7"));
    f->EditDesconto->setText(S("2,5"));
    f->EditValorCupom->setText(S("muito"));
    f->BtnSalvaParametros->click();
    EXPECT_EQ(log(), QStringList({S("CONFIGURAÇÃO MODIFICADA DE: TEMPO=00:10:00, VIAS=2"),
                                  S("CONFIGURAÇÃO MODIFICADA PARA: TEMPO=00:07:00, VIAS=3")}));
    const auto p = params();
    EXPECT_EQ(p.Texto(S("CONFIG"), S("TEMPO")), S("00:07:00"));
    EXPECT_EQ(p.Texto(S("CONFIG"), S("VIAS")), S("3"));
    EXPECT_EQ(p.Inteiro(S("CONFIG"), S("PAGINACAO")), 2);
    EXPECT_EQ(p.Texto(S("CONFIG"), S("POSI_CODIGO")), S("0"));
    EXPECT_EQ(p.Texto(S("CONFIG"), S("POSF_CODIGO")), S("7"));
    EXPECT_EQ(p.Texto(S("CONFIG"), S("DESCONTO")), S("2,5"));
    EXPECT_EQ(p.Texto(S("CONFIG"), S("VALORCUPOM")), S("0"));

    // Unchanged: two rows with the same values.
    f->BtnSalvaParametros->click();
    const QStringList l = log();
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l[2], S("CONFIGURAÇÃO MODIFICADA DE: TEMPO=00:07:00, VIAS=3"));
    EXPECT_EQ(l[3], S("CONFIGURAÇÃO MODIFICADA PARA: TEMPO=00:07:00, VIAS=3"));
}

TEST_F(Menu, WalletSecretsAreStoredEncipheredAndOldClearOnesAreMigrated)
{
    st.write(S("params.ini"), "[CARTEIRA]\r\nSHICLITOKEN=token-antigo\r\nCERTTIPO=0\r\n");
    abrir(S("M"));
    EXPECT_EQ(f->EditShiCliToken->text(), S("token-antigo"));
    EXPECT_TRUE(f->rgCertTipo->isHidden());
    f->EditNomePDV->setText(S("CAIXA 01"));
    f->EditCertPix->setText(S("/certs/loja.pem"));
    f->EditSenhaCertPix->setText(S("s3nh@"));
    f->BtnSalvarCarteiras->click();
    const QByteArray texto = st.read(S("params.ini"));
    EXPECT_FALSE(texto.contains("token-antigo"));
    EXPECT_FALSE(texto.contains("s3nh@"));
    const auto p = params();
    EXPECT_EQ(p.Segredo(S("CARTEIRA"), S("SHICLITOKEN")), S("token-antigo"));
    EXPECT_EQ(p.Segredo(S("CARTEIRA"), S("SCERTPIX")), S("s3nh@"));
    EXPECT_EQ(p.Texto(S("CARTEIRA"), S("NOMEPDV")), S("CAIXA 01"));
    EXPECT_EQ(p.Texto(S("CARTEIRA"), S("CERTPIX")), S("/certs/loja.pem"));
    // The hidden certificate-type group still saves its position.
    EXPECT_EQ(p.Inteiro(S("CARTEIRA"), S("CERTTIPO")), 0);

    f.reset();
    psp = 1;
    abrir(S("M"));
    EXPECT_FALSE(f->rgCertTipo->isHidden());
    EXPECT_EQ(f->EditSenhaCertPix->text(), S("s3nh@"));
}

// The store's PicPay addresses are kept with the wallet page's "Salvar",
// plain (addresses, not secrets), and shown again when the menu opens.
TEST_F(Menu, PicPayAddressesSavedPlainWithTheWalletPage)
{
    abrir(S("M"));
    f->EditUrlCallbackPicPay->setText(S(" https://loja.example/picpay/notificacao "));
    f->EditUrlRetornoPicPay->setText(S("https://loja.example/pedido"));
    f->BtnSalvarCarteiras->click();
    const QByteArray texto = st.read(S("params.ini"));
    EXPECT_TRUE(texto.contains("URLCALLBACKPICPAY=https://loja.example/picpay/notificacao")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("URLRETORNOPICPAY=https://loja.example/pedido")) << texto.toStdString();
    f.reset();
    abrir(S("M"));
    EXPECT_EQ(f->EditUrlCallbackPicPay->text(), S("https://loja.example/picpay/notificacao"));
    EXPECT_EQ(f->EditUrlRetornoPicPay->text(), S("https://loja.example/pedido"));
}

TEST_F(Menu, TefProgramPathMustBeAbsolute)
{
    abrir(S("M"));
    f->EditLojaTef->setText(S("12345678"));
    for (const char* relativo : {"tef_dial.exe", "TEF\\tef_dial.exe", "C:tef_dial.exe"}) {
        SCOPED_TRACE(relativo);
        op.messages.clear();
        f->EditGPTefDial->setText(S(relativo));
        f->BtnSalvarTef->click();
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_TRUE(op.messages[0].text.contains(S("caminho completo"))) << op.messages[0].text.toStdString();
        EXPECT_FALSE(QFile::exists(st.file(S("TEF.ini"))));
    }
    f->EditGPTefDial->setText(S("D:\\TEF\\tef_dial.exe"));
    qobject_cast<QRadioButton*>(f->grupoModoTef->button(1))->setChecked(true);
    f->BtnSalvarTef->click();
    const kv::config::TArquivoEstacao t(kv::config::Arquivo::TEF, st.path());
    EXPECT_EQ(t.Texto(S("CONFIG"), S("GP_TEFDIAL")), S("D:\\TEF\\tef_dial.exe"));
    EXPECT_EQ(t.Texto(S("CONFIG"), S("LOJA_TEF")), S("12345678"));
    EXPECT_EQ(t.Texto(S("CONFIG"), S("MODO_TEF")), S("1"));
}

TEST_F(Menu, TefAdministrationRunsTheChosenGateway)
{
    exec(S("insert into CLIENTES (ID, NOMEFANTASIA, RAZAOSOCIAL, TIPO_CAD, INSTPAG) values (90, 'REDE', 'REDE SA', 2, 'S')"));
    const auto escolher = [](int gp) {
        return [gp](QDialog* dlg) {
            auto* b = qobject_cast<TFormBandeira*>(dlg);
            EXPECT_NE(b, nullptr);
            if (b)
                b->Tag = gp;
            return 1;
        };
    };
    abrir(S("M"));

    // A cancelled chooser does nothing.
    op.modals.push_back([](QDialog*) { return 0; });
    f->btnAdmTef->click();
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(administrados.empty());
    EXPECT_EQ(estadosLivres, 0);

    const struct {
        kv::tef::TKvTEFDTipo gp;
        bool fechaMensagem;
    } casos[] = {
        {kv::tef::TKvTEFDTipo::gpTefDial, false},
        {kv::tef::TKvTEFDTipo::gpCliSiTef, true},
        {kv::tef::TKvTEFDTipo::gpPayGoWeb, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(int(c.gp));
        const int antes = mensagensFechadas;
        administrados.clear();
        op.modals.push_back(escolher(int(c.gp)));
        f->btnAdmTef->click();
        EXPECT_EQ(administrados, std::vector<int>{int(c.gp)});
        EXPECT_EQ(mensagensFechadas - antes, c.fechaMensagem ? 1 : 0);
    }
    EXPECT_EQ(estadosLivres, 3);
    EXPECT_EQ(log(), QStringList(3, S("FUNÇÃO TEF ADMINISTRATIVA EXECUTADA")));

    // With the card-terminal service the dialogue runs instead of the controller.
    f.reset();
    pinTef = true;
    abrir(S("M"));
    administrados.clear();
    op.modals.push_back(escolher(int(kv::tef::TKvTEFDTipo::gpCliSiTef)));
    op.modals.push_back([](QDialog* dlg) {
        auto* pin = qobject_cast<TFormPinTef*>(dlg);
        EXPECT_NE(pin, nullptr);
        if (pin) {
            EXPECT_EQ(pin->vModo, S("ADM"));
        }
        return 0;
    });
    f->btnAdmTef->click();
    EXPECT_TRUE(administrados.empty());
    EXPECT_TRUE(op.modals.empty());
}

// The same button on the real controller, whose gateway talks to the
// stand-in client program through its exchange files.
TEST_F(Menu, TefAdministrationReachesTheClientProgramOfTheChosenGateway)
{
    using kv::tef::TKvTEFDTipo;
    TefFixture tef;
    prepararAdministracaoTef(tef, d->Conexoes().Conexao);
    admTef = [&tef](int gp) { kv::retaguarda::AdministrarTef(tef.tefd.get(), gp); };
    abrir(S("M"));

    // Cancelled: no request reaches the client program and nothing is logged.
    op.modals.push_back([](QDialog*) { return 0; });
    f->btnAdmTef->click();
    EXPECT_TRUE(tef.cli->requisicoes.empty());
    EXPECT_TRUE(log().isEmpty());

    op.modals.push_back([](QDialog* dlg) {
        auto* b = qobject_cast<TFormBandeira*>(dlg);
        EXPECT_NE(b, nullptr);
        if (b)
            b->Tag = int(TKvTEFDTipo::gpTefDial);
        return 1;
    });
    f->btnAdmTef->click();
    EXPECT_TRUE(op.modals.empty());
    EXPECT_EQ(tef.tefd->GPAtual(), TKvTEFDTipo::gpTefDial);
    EXPECT_TRUE(tef.cli->headers().contains(S("ADM"))) << tef.cli->headers().join(S(" ")).toStdString();
    EXPECT_FALSE(tef.impressos.empty()); // the administrative receipt
    EXPECT_EQ(log(), QStringList{S("FUNÇÃO TEF ADMINISTRATIVA EXECUTADA")});
    EXPECT_EQ(mensagensFechadas, 0); // only the library gateways leave a message window
}

TEST_F(Menu, F12SignsAChosenFileWithoutEverHalfWritingIt)
{
    const QString arquivo = st.file(S("relatorio.txt"));
    st.write(S("relatorio.txt"), "linha 1\r\nlinha 2\r\n");
    abrir(S("M"));
    const auto f12 = [this] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
        QCoreApplication::sendEvent(f.get(), &e);
    };
    const auto sobras = [this] {
        return QDir(st.path()).entryList(QStringList{S(".relatorio.txt.*")}, QDir::Files | QDir::Hidden);
    };

    arquivoEscolhido.clear(); // cancelled
    f12();
    EXPECT_EQ(st.read(S("relatorio.txt")), QByteArray("linha 1\r\nlinha 2\r\n"));

    arquivoEscolhido = arquivo;
    assinar = [](const QString& a) {
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // truncates, then fails
        throw std::runtime_error("chave privada ausente");
    };
    f12();
    EXPECT_EQ(st.read(S("relatorio.txt")), QByteArray("linha 1\r\nlinha 2\r\n"));
    EXPECT_TRUE(sobras().isEmpty());
    ASSERT_FALSE(op.messages.empty());
    EXPECT_TRUE(op.messages.back().text.contains(S("chave privada ausente")));

    assinar = [](const QString& a) {
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("EADABC\r\n");
    };
    f12();
    EXPECT_EQ(st.read(S("relatorio.txt")), QByteArray("linha 1\r\nlinha 2\r\nEADABC\r\n"));
    EXPECT_TRUE(sobras().isEmpty());
}

TEST_F(Menu, F12WithoutAPrivateKeySaysSoBeforeAskingForAFile)
{
    st.write(S("relatorio.txt"), "linha 1\r\n");
    arquivoEscolhido = st.file(S("relatorio.txt"));
    int assinados = 0;
    assinar = [&](const QString&) { ++assinados; };
    // The station's own wiring reads the key named in ConfigGeral.ini.
    const auto chaveDaEstacao = kv::retaguarda::ServicosMenu(kv::retaguarda::TEstacaoRetaguarda{}).chavePrivadaEAD;
    ASSERT_TRUE(chaveDaEstacao);
    for (const char* caso : {"sem item", "arquivo ausente", "arquivo vazio"}) {
        kv::IniFile ini(st.file(S("ConfigGeral.ini")));
        if (QByteArray(caso) == "sem item")
            ini.deleteKey(S("EAD"), S("CHAVEPRIVADA"));
        else
            ini.writeString(S("EAD"), S("CHAVEPRIVADA"), st.file(S("chave.pem")));
        QFile::remove(st.file(S("chave.pem")));
        if (QByteArray(caso) == "arquivo vazio")
            st.write(S("chave.pem"), "");
        chavePrivada = chaveDaEstacao();
        abrir(S("M"));
        op.messages.clear();
        QKeyEvent e(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
        QCoreApplication::sendEvent(f.get(), &e);
        ASSERT_EQ(op.messages.size(), 1u) << caso;
        EXPECT_EQ(op.messages.back().text,
                  S("Não foi possível assinar: a chave privada da assinatura EAD não foi encontrada.\n"
                    "Informe o arquivo da chave em ConfigGeral.ini, seção [EAD], item CHAVEPRIVADA."))
            << caso;
        EXPECT_EQ(assinados, 0) << caso;
    }
    EXPECT_EQ(st.read(S("relatorio.txt")), QByteArray("linha 1\r\n"));
    st.write(S("chave.pem"), "-----BEGIN PRIVATE KEY-----\n");
    EXPECT_EQ(chaveDaEstacao(), QByteArray("-----BEGIN PRIVATE KEY-----\n"));
}

class FaceFalsa : public IFaceCaixa {
public:
    QStringList chamadas;
    void Conferir(TFormMenu& m) override
    {
        chamadas << S("Conferir");
        m.Memo()->setPlainText(S("RELATORIO"));
    }
    void btnVendasClick(TFormMenu&) override { chamadas << S("Vendas"); }
    void btnFechaTurnoClick(TFormMenu& m) override
    {
        chamadas << S("FechaTurno");
        m.Fechar();
    }
    void btnBuscaNotasClick(TFormMenu&) override { chamadas << S("BuscaNotas"); }
    void btnCaixaFisicoClick(TFormMenu&) override { chamadas << S("CaixaFisico"); }
    void btnSalvaCaixaFisicoClick(TFormMenu&) override { chamadas << S("SalvaCaixaFisico"); }
    void btnSangriaClick(TFormMenu&) override { chamadas << S("Sangria"); }
    void btnRelDetClick(TFormMenu&) override { chamadas << S("RelDet"); }
    void btnTEncerranteClick(TFormMenu&) override { chamadas << S("TEncerrante"); }
    void btnEncerranteAntClick(TFormMenu&) override { chamadas << S("EncerranteAnt"); }
    void btnEncerranteClick(TFormMenu&) override { chamadas << S("Encerrante"); }
    void btnSugestaoENCERRANTEClick(TFormMenu&) override { chamadas << S("Sugestao"); }
    void btnImprimirENCClick(TFormMenu&) override { chamadas << S("ImprimirENC"); }
    void btnTanquesClick(TFormMenu&) override { chamadas << S("Tanques"); }
};

TEST_F(Menu, CashFaceWithoutHandlersSaysSoAndWithThemRoutesEveryButton)
{
    exec(S("insert into CAIXA (ID, ID_USUARIO, DATA, SALDO_INICIAL) values (41, 2, :d, 0)"), {{S("d"), QDate(2026, 12, 16)}});
    autoCF = true;
    abrir(S("C"));
    EXPECT_EQ(f->LabelTitulo->text(), S("Conferência do Caixa Nº 41"));
    EXPECT_EQ(f->PageControl1->currentWidget(), f->TabCaixa);
    EXPECT_EQ(f->pcCaixa->currentWidget(), f->TabVendas);
    EXPECT_TRUE(f->btnTEncerrante->isHidden());
    EXPECT_TRUE(f->btnTanques->isHidden());
    EXPECT_EQ(timer, std::vector<int>{0});
    f->btnFechaTurno->click();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, S("Função não disponível nesta versão do sistema."));
    f->close();
    EXPECT_EQ(timer, (std::vector<int>{0, 20000}));

    f.reset();
    FaceFalsa face;
    tipoAtividade = 2;
    abrir(S("C"), &face);
    EXPECT_FALSE(f->btnTEncerrante->isHidden());
    EXPECT_FALSE(f->btnTanques->isHidden());
    EXPECT_EQ(f->Memo1->toPlainText(), S("RELATORIO"));
    for (QPushButton* b : {f->btnVendas, f->btnTEncerrante, f->btnTanques, f->btnBuscaNotas, f->btnSangria,
                           f->btnCaixaFisico, f->btnRelDet, f->btnEncerranteAnt, f->btnEncerrante,
                           f->btnSugestaoENCERRANTE, f->btnImprimirENC, f->btnSalvaCaixaFisico, f->btnFechaTurno})
        b->click();
    EXPECT_EQ(face.chamadas, QStringList({S("Conferir"), S("Vendas"), S("TEncerrante"), S("Tanques"), S("BuscaNotas"),
                                          S("Sangria"), S("CaixaFisico"), S("RelDet"), S("EncerranteAnt"),
                                          S("Encerrante"), S("Sugestao"), S("ImprimirENC"), S("SalvaCaixaFisico"),
                                          S("FechaTurno")}));
    EXPECT_FALSE(f->isVisible());
}

TEST_F(Menu, WithoutAModeNeitherFaceLoadsAndAtAFuelStationThePriceChangeShows)
{
    st.write(S("params.ini"), "[CONFIG]\r\nAUTOCF=S\r\n");
    abrir(QString());
    EXPECT_FALSE(w<QCheckBox>("chkAUTOCF")->isChecked());
    EXPECT_EQ(f->LabelTitulo->text(), S("Menu"));
    EXPECT_TRUE(f->Memo1->toPlainText().isEmpty());

    f.reset();
    tipoAtividade = 2;
    abrir(S("M"));
    EXPECT_TRUE(w<QCheckBox>("chkAUTOCF")->isChecked());
    EXPECT_FALSE(f->btnAltPreco->isHidden());
    f->btnAltPreco->click();
    EXPECT_EQ(precos, 1);
    EXPECT_EQ(TFormMenu::RemoverSeparadores(S("1.234,56")), S("123456"));
}

} // namespace

// The registration the sale screen and the forecourt open the menu through:
// shown in the opener's mode, or never shown with the opener's buttons pressed.
TEST_F(Menu, RegisteredMenuOpensInTheModeAskedOrPressesButtonsUnseen)
{
    FaceFalsa face;
    kv::retaguarda::registrarMenu(&face, [this] { return kv::retaguarda::TEstacaoRetaguarda{d->Pecas(), nullptr}; });
    struct Desregistrar {
        ~Desregistrar() { kv::venda::registrarRetaguarda(nullptr); }
    } desregistrar;
    IRetaguardaVenda* r = kv::venda::retaguarda();
    ASSERT_NE(r, nullptr);

    QString modo;
    int usuario = 0;
    op.modals.push_back([&](QDialog* dlg) {
        auto* m = qobject_cast<TFormMenu*>(dlg);
        EXPECT_NE(m, nullptr);
        if (m) {
            modo = m->vOperacao;
            usuario = m->vIDUsuario;
        }
        return 0;
    });
    r->AbrirMenu(2, S("C"));
    EXPECT_EQ(modo, S("C"));
    EXPECT_EQ(usuario, 2);
    EXPECT_TRUE(face.chamadas.isEmpty()); // the scripted dialog was never shown

    const auto modais = op.modalNames.size();
    r->ExecutarMenu(2, S("C"), {S("btnTEncerrante"), S("btnEncerrante"), S("btnImprimirENC")});
    EXPECT_EQ(face.chamadas, QStringList({S("TEncerrante"), S("Encerrante"), S("ImprimirENC")}));
    EXPECT_EQ(op.modalNames.size(), modais);
    EXPECT_THROW(r->ExecutarMenu(2, S("C"), {S("btnInexistente")}), std::logic_error);
}

// The menu's registers and the sale screen's lookups reach the store through
// the station they were handed, with no global data module behind them.
TEST_F(Menu, RegistersAndLookupsOpenWithNoGlobalModule)
{
    abrir(S("M"));
    const struct {
        const char* botao;
        const char* tela;
    } registros[] = {{"btnCadBandeiras", "FormCadBandeiras"},
                     {"btnPerfil", "FormCadPerfil"},
                     {"btnFuncoes", "FormSeguranca"},
                     {"btnCadUsuarios", "FormCadUsuario"}};
    for (const auto& r : registros) {
        op.modalNames.clear();
        op.messages.clear();
        w<QPushButton>(r.botao)->click();
        EXPECT_EQ(op.modalNames, std::vector<QString>{S(r.tela)}) << r.botao;
        EXPECT_TRUE(op.messages.empty()) << r.botao;
    }

    kv::retaguarda::registrarConsultas([this] { return kv::retaguarda::TEstacaoRetaguarda{d->Pecas(), nullptr}; });
    struct Desregistrar {
        ~Desregistrar() { kv::venda::registrarRetaguarda(nullptr); }
    } desregistrar;
    IRetaguardaVenda* consultas = kv::venda::retaguarda();
    ASSERT_NE(consultas, nullptr);
    const struct {
        std::function<void()> abrir;
        const char* tela;
    } telas[] = {{[&] { consultas->ConsultaClientes(); }, "FormConsultaCliente"},
                 {[&] { consultas->ConsultaPreco(false); }, "Formconsultapreco"},
                 {[&] { consultas->ConsultaMedicamentos(); }, "FormConsultaMedicamentos"},
                 {[&] { consultas->AbrirVendas(true, 0, 0); }, "FormConsultaVendaNF"}};
    for (const auto& t : telas) {
        op.modalNames.clear();
        t.abrir();
        EXPECT_EQ(op.modalNames, std::vector<QString>{S(t.tela)});
    }

    // Registered after the menu, the lookups still hand the menu's buttons on.
    FaceFalsa face;
    kv::retaguarda::registrarMenu(&face, [this] { return kv::retaguarda::TEstacaoRetaguarda{d->Pecas(), nullptr}; });
    kv::retaguarda::registrarConsultas([this] { return kv::retaguarda::TEstacaoRetaguarda{d->Pecas(), nullptr}; });
    op.messages.clear();
    kv::venda::retaguarda()->ExecutarMenu(2, S("C"), {S("btnTEncerrante")});
    EXPECT_EQ(face.chamadas, QStringList{S("TEncerrante")});
    EXPECT_TRUE(op.messages.empty());

    // Before the start-up made the station there is nothing to open.
    kv::retaguarda::registrarConsultas([] { return kv::retaguarda::TEstacaoRetaguarda{}; });
    op.modalNames.clear();
    kv::venda::retaguarda()->ConsultaClientes();
    EXPECT_TRUE(op.modalNames.empty());
}
