// The operations menu over a sale screen that is only its interface: no
// sale form is made, yet the menu opened through its registration reaches
// the screen's window, operator, settings, receipt printer, withdrawal and
// TEF controller through it.
#include "AdministracaoTef.h"
#include "support/LojaFixture.h"
#include "support/TelaVendaTeste.h"

#include "backoffice/FaceCaixaMenu.h"
#include "backoffice/RetaguardaMenu.h"
#include "backoffice/uFormMenu.h"
#include "payment/uFormBandeira.h"
#include "payment/uFormPinTef.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"
#include "sale/ServicosVenda.h"
#include "tef/KvTEFD.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlRecord>

namespace {

// The sale screen as the menu sees it, with a receipt printer whose bytes
// the test reads and counters of what the menu asked of it.
class TelaVendaFalsa : public kvtest::TelaVendaTeste {
public:
    TelaVendaFalsa()
    {
        janela = &janelaPropria;
        idOperador = 2;
        nomeOperador = S("OPERADORA DA TELA");
        pos.setModelo(ppEscPosEpson);
        pos.setPorta(S("NULL"));
        pos.ControlePorta = true;
        pos.OnEnviarStringDevice = [this](const QByteArray& b, bool& tratado) {
            impresso += b;
            tratado = true;
        };
        ecf.setPosPrinter(&pos);
    }

    void ImprimirCabecalho(QStringList& rel) override { rel << S("CABECALHO DA TELA"); }
    void ImprimirRelatorio(const QStringList&) override { ADD_FAILURE() << "the menu prints through the till printer"; }
    void ImprimirLinha(const QString&) override { ADD_FAILURE() << "the menu prints no single line"; }
    TImpressoraCaixa ImpressoraCaixa() override
    {
        TImpressoraCaixa i;
        i.StatusImpressora = [] { return true; };
        i.ImprimirCabecalho = [this](QStringList& rel) { ImprimirCabecalho(rel); };
        i.KvECF1 = &ecf;
        return i;
    }
    kv::tef::TKvTEFD* ControladorTef() override { return tef; }
    bool PinTef() const override { return pinTef; }
    void FecharMensagemTef() override { ++mensagensFechadas; }
    void LiberarEstadoEcf() override { ++estadosLivres; }

    QWidget janelaPropria;
    TKvPosPrinter pos;
    TKvNFeDANFeESCPOS ecf;
    QByteArray impresso;
    kv::tef::TKvTEFD* tef = nullptr;
    bool pinTef = false;
    int mensagensFechadas = 0, estadosLivres = 0;
};

class MenuSobreTela : public LojaFixture {
protected:
    TelaVendaFalsa tela;

    void SetUp() override
    {
        LojaFixture::SetUp();
        tela.parametros.NAOFISCAL = true;
        kv::retaguarda::registrarMenu(kv::retaguarda::faceCaixa(), [this] {
            return kv::retaguarda::TEstacaoRetaguarda{d->Pecas(), &tela};
        });
    }
    void TearDown() override
    {
        kv::venda::registrarRetaguarda(nullptr);
        LojaFixture::TearDown();
    }
    // Opens the menu as the sale screen does and runs 'passos' on it while it is shown.
    void abrirMenu(const QString& modo, std::function<void(TFormMenu&)> passos)
    {
        op.modals.push_front([this, passos](QDialog* dlg) {
            auto* m = qobject_cast<TFormMenu*>(dlg);
            EXPECT_NE(m, nullptr);
            if (m) {
                EXPECT_EQ(m->parentWidget(), &tela.janelaPropria);
                m->show();
                passos(*m);
                if (m->isVisible())
                    m->reject();
            }
            return 0;
        });
        ASSERT_NE(kv::venda::retaguarda(), nullptr);
        kv::venda::retaguarda()->AbrirMenu(2, modo);
    }
    std::vector<QSqlRecord> log()
    {
        return d->Conexoes().ConnAuditoria.rows(S("select FUNCAO, NOMEUSUARIO, ID_USUARIO from LOG order by ID"));
    }
};

// The cash conference and the shift closing read the operator and settings
// of the screen and print on its printer, header first; the withdrawal is
// the screen's own (its permission check stays there).
TEST_F(MenuSobreTela, TheShiftClosesOnTheScreensPrinterWithItsHeaderAndOperator)
{
    d->Servicos().AtualizaDataHora();
    d->Valores().vDataECF = d->Servicos().DataHoje();
    exec(S("insert into CAIXA (ID_USUARIO, DATA, HORA, SALDO_INICIAL) values (2, :d, :h, 150)"),
         {{S("d"), d->Servicos().DataHoje()}, {S("h"), QDateTime(d->Servicos().DataHoje(), QTime(8, 0))}});

    QString conferencia, aposSangria;
    abrirMenu(S("C"), [&](TFormMenu& m) {
        conferencia = m.Memo()->toPlainText();
        m.Memo()->clear();
        m.findChild<QPushButton*>(S("btnSangria"))->click();
        aposSangria = m.Memo()->toPlainText();
        op.buttons = {0, 0}; // "Confirma fechamento do turno atual": SIM; the success box
        m.findChild<QPushButton*>(S("btnFechaTurno"))->click();
    });

    EXPECT_TRUE(conferencia.startsWith(S("CABECALHO DA TELA"))) << conferencia.toStdString();
    EXPECT_TRUE(conferencia.contains(S("OPERADOR: OPERADORA DA TELA"))) << conferencia.toStdString();
    EXPECT_TRUE(conferencia.contains(S("150,00"))) << conferencia.toStdString();
    EXPECT_EQ(tela.abertas, std::vector<IVendaTela::Tela>{IVendaTela::Tela::Sangria});
    EXPECT_TRUE(aposSangria.contains(S("[SALDO INFORMADO NA ABERTURA DO TURNO]"))) << aposSangria.toStdString();

    EXPECT_FALSE(scalar(S("select DATA_FECHA from CAIXA")).isNull());
    const QByteArray arquivo = st.read(S("FechamentoCaixa.txt"));
    EXPECT_TRUE(arquivo.contains("OPERADOR: OPERADORA DA TELA")) << arquivo.toStdString();
    EXPECT_TRUE(tela.impresso.contains("CABECALHO DA TELA")) << tela.impresso.toStdString();
    EXPECT_TRUE(tela.impresso.contains("[RESUMO]")) << tela.impresso.toStdString();
    EXPECT_LT(tela.impresso.indexOf("CABECALHO DA TELA"), tela.impresso.indexOf("[RESUMO]"));
}

// TEF administration runs on the screen's controller, logged under the
// screen's operator, with the simulated receipt state freed first; with the
// station's PIN pad the PIN-pad dialogue runs instead and the controller is
// left alone. The automatic coupon of fuelings pauses while the menu is open.
TEST_F(MenuSobreTela, TefAdministrationReachesTheScreensControllerUnderItsOperator)
{
    using kv::tef::TKvTEFDTipo;
    TefFixture tef;
    prepararAdministracaoTef(tef, d->Conexoes().Conexao);
    tela.tef = tef.tefd.get();
    tela.parametros.AutoCF = true;

    const struct {
        bool pinTef;
        bool controlador; // the client program got the administrative request
        const char* dialogo;
    } casos[] = {{false, true, "FormBandeira"}, {true, false, "FormPinTef"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pinTef ? "PIN pad" : "controller");
        tef.cli->requisicoes.clear();
        tela.pinTef = c.pinTef;
        tela.estadosLivres = 0;
        tela.automatico.clear();
        bool pin = false;
        abrirMenu(S("M"), [&](TFormMenu& m) {
            op.modals.push_back([](QDialog* dlg) {
                auto* b = qobject_cast<TFormBandeira*>(dlg);
                EXPECT_NE(b, nullptr);
                if (b)
                    b->Tag = int(TKvTEFDTipo::gpTefDial);
                return 1;
            });
            if (c.pinTef)
                op.modals.push_back([&pin](QDialog* dlg) {
                    auto* p = qobject_cast<TFormPinTef*>(dlg);
                    pin = p && p->vModo == S("ADM");
                    return 0;
                });
            m.btnAdmTef->click();
            EXPECT_TRUE(op.modals.empty());
        });
        EXPECT_EQ(pin, c.pinTef);
        EXPECT_EQ(tef.cli->headers().contains(S("ADM")), c.controlador)
            << tef.cli->headers().join(S(" ")).toStdString();
        EXPECT_EQ(tela.estadosLivres, 1);
        EXPECT_EQ(tela.automatico, (std::vector<bool>{false, true}));
    }
    EXPECT_EQ(tef.tefd->GPAtual(), TKvTEFDTipo::gpTefDial);
    EXPECT_EQ(tela.mensagensFechadas, 0); // only the library gateways leave a message window
    const std::vector<QSqlRecord> l = log();
    ASSERT_EQ(l.size(), 2);
    for (const QSqlRecord& r : l) {
        EXPECT_EQ(r.value(0).toString(), S("FUNÇÃO TEF ADMINISTRATIVA EXECUTADA"));
        EXPECT_EQ(r.value(1).toString(), S("OPERADORA DA TELA"));
        EXPECT_EQ(r.value(2).toInt(), 2);
    }
}

// The first till of a fuel station: the opening found no earlier reading
// and left every initial totalizer at 0. "Ler Inicial" takes the totalizer
// the nozzle register holds and names the nozzle that has none; with the
// finals suggested from the fuelings, the closing shows the nozzle whose
// totalizers disagree with its fuelings and closes only when told to.
TEST_F(MenuSobreTela, FirstForecourtTillTakesTheRegisterReadingAndAsksBeforeClosingOnADisagreement)
{
    tela.parametros.TipoAtividade = 2;
    d->Servicos().AtualizaDataHora();
    const QDate hoje = d->Servicos().DataHoje();
    d->Valores().vDataECF = hoje;
    exec(S("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, TIPO) values (10, 'GASOLINA COMUM', 6, 2)"));
    exec(S("insert into BICOS (NRTANQUE, NRBICO, NRBOMBA, CODIGO, NOME, EI, ID_CONTRIBUINTE) values "
           "('01', '001', '01', 10, 'G1', 311000, 1), ('01', '002', '01', 10, 'G2', null, 1)"));
    exec(S("insert into CAIXA (ID_USUARIO, DATA, HORA, SALDO_INICIAL) values (2, :d, :h, 0)"),
         {{S("d"), hoje}, {S("h"), QDateTime(hoje, QTime(6, 0))}});
    const int caixa = scalar(S("select max(ID) from CAIXA")).toInt();
    exec(S("insert into CAIXA_BICOS (DATA, ID_CAIXA, NRBICO, NRTANQUE, NRBOMBA, PRECO, EI) values "
           "(:d, :c, '001', '01', '01', 6, 0), (:d2, :c2, '002', '01', '01', 6, 0)"),
         {{S("d"), hoje}, {S("c"), caixa}, {S("d2"), hoje}, {S("c2"), caixa}});
    const struct {
        const char* bico;
        double anterior, litros;
    } abastecimentos[] = {{"001", 311000, 20}, {"001", 311020, 15}, {"002", 4990, 10}};
    for (const auto& a : abastecimentos)
        for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
            if (QLatin1String(t) == QLatin1String("BICOSABAST"))
                exec(S("insert into BICOSABAST (NRBICO) values (:b)"), {{S("b"), S(a.bico)}});
            else
                exec(S("insert into BICOSABASTHIST (ID, NRBICO) values ((select max(ID) from BICOSABAST), :b)"),
                     {{S("b"), S(a.bico)}});
            exec(S("update %1 set DATA = :d, HORA = :h, TOTAL_LITROS = :l, TOTAL_LITROS_AJUSTADO = :l2, "
                   "PRECO_UNITARIO = 6, TOTAL_PAGAR = :v, ENCERRANTE_ANTERIOR = :ea, ENCERRANTE = :e, CUPOM_SN = 0, "
                   "CUPOM = 'X', ID_CAIXA = :c where ID = (select max(ID) from BICOSABAST)")
                     .arg(S(t)),
                 {{S("d"), QDateTime(hoje, QTime(0, 0))}, {S("h"), QDateTime(hoje, QTime(9, 0))},
                  {S("l"), a.litros}, {S("l2"), a.litros}, {S("v"), a.litros * 6}, {S("ea"), a.anterior},
                  {S("e"), a.anterior + a.litros}, {S("c"), caixa}});
        }
    const auto leitura = [&](const char* col, const char* bico) {
        return scalar(S("select %1 from CAIXA_BICOS where ID_CAIXA = :c and NRBICO = :b").arg(S(col)),
                      {{S("c"), caixa}, {S("b"), S(bico)}})
            .toDouble();
    };

    QStringList leituraInicial, fechamento;
    abrirMenu(S("C"), [&](TFormMenu& m) {
        m.findChild<QPushButton*>(S("btnTEncerrante"))->click();
        op.messages.clear();
        m.findChild<QPushButton*>(S("btnEncerranteAnt"))->click();
        for (const kv::MessageRecord& r : op.messages)
            leituraInicial << r.text;
        m.findChild<QPushButton*>(S("btnSugestaoENCERRANTE"))->click();
        op.messages.clear();
        op.buttons = {0, 1}; // "Confirma fechamento do turno atual": SIM; the totalizers: NÃO
        m.findChild<QPushButton*>(S("btnFechaTurno"))->click();
        for (const kv::MessageRecord& r : op.messages)
            fechamento << r.title + S(": ") + r.text;
    });

    EXPECT_DOUBLE_EQ(leitura("EI", "001"), 311000) << "the register's totalizer";
    EXPECT_DOUBLE_EQ(leitura("EI", "002"), 0);
    ASSERT_EQ(leituraInicial.size(), 1) << leituraInicial.join(S(" | ")).toStdString();
    EXPECT_TRUE(leituraInicial.front().contains(S("bico(s) 002:"))) << leituraInicial.front().toStdString();
    EXPECT_DOUBLE_EQ(leitura("EF", "001"), 311035);
    EXPECT_DOUBLE_EQ(leitura("EF", "002"), 5000);

    ASSERT_EQ(fechamento.size(), 2) << fechamento.join(S(" | ")).toStdString();
    EXPECT_TRUE(fechamento[1].startsWith(S("Pergunta: Os encerrantes não conferem"))) << fechamento[1].toStdString();
    EXPECT_TRUE(fechamento[1].contains(S("Bico 002: encerrantes 5.000,000 L, abastecimentos 10,000 L")))
        << fechamento[1].toStdString();
    EXPECT_FALSE(fechamento[1].contains(S("Bico 001"))) << "001 turned what it delivered";
    EXPECT_TRUE(scalar(S("select DATA_FECHA from CAIXA where ID = :c"), {{S("c"), caixa}}).isNull())
        << "the till stays open";
    EXPECT_FALSE(QFileInfo::exists(st.file(S("FechamentoCaixa.txt"))));

    // Litres sold by hand on the nozzle count as delivered: nothing to ask,
    // the till closes.
    exec(S("insert into CF_CUPOM (COO, SERIAL, ID_CAIXA, DATA_MOVIMENTO, DATAHORA, CANCELADO) "
           "values (1, 'PDV-1', :c, :d, :dh, 'N')"),
         {{S("c"), caixa}, {S("d"), hoje}, {S("dh"), QDateTime(hoje, QTime(9, 30))}});
    exec(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, DESCRICAO, QTD, VALOR, VALOR_LIQ, VL_TOTAL_PROD, "
           "CANCELADO, ID_CAIXA, BICO, BOMBA, TANQUE) values "
           "(1, 'PDV-1', 1, 10, 'GASOLINA COMUM', 4990, 6, 29940, 29940, 'N', :c, '002', '01', '01')"),
         {{S("c"), caixa}});
    QStringList perguntas;
    abrirMenu(S("C"), [&](TFormMenu& m) {
        op.messages.clear();
        op.buttons = {0, 0}; // "Confirma fechamento do turno atual": SIM; the success box
        m.findChild<QPushButton*>(S("btnFechaTurno"))->click();
        for (const kv::MessageRecord& r : op.messages)
            if (r.title == S("Pergunta"))
                perguntas << r.text;
    });
    EXPECT_EQ(perguntas, QStringList{S("Confirma fechamento do turno atual")});
    EXPECT_FALSE(scalar(S("select DATA_FECHA from CAIXA where ID = :c"), {{S("c"), caixa}}).isNull());
}

// "Alt. Preço" of the menu runs the forecourt's price change on a screen
// it never shows: the operator's profile still applies. A cashier without
// the function gets the release login; cancelled, nothing is asked or sent;
// released by a manager, the change runs and the release is logged.
TEST_F(MenuSobreTela, PriceChangeFromTheMenuNeedsTheFunctionOrARelease)
{
    tela.parametros.TipoAtividade = 2;
    d->Valores().xPerfil = kPerfilCaixa;
    permissao(kPerfilCaixa, 17, "N");
    permissao(kPerfilGerente, 17, "S");
    QStringList negado, liberado;
    abrirMenu(S("M"), [&](TFormMenu& m) {
        op.messages.clear();
        op.modalNames.clear();
        op.modals.push_back(cancelar());
        m.btnAltPreco->click();
        negado = QStringList(op.modalNames.begin(), op.modalNames.end());
        for (const kv::MessageRecord& r : op.messages)
            negado << r.text;
        op.messages.clear();
        op.modalNames.clear();
        op.modals.push_back(entrar(S("GERENTE"), S("ger3")));
        m.btnAltPreco->click(); // "Forma de alteração": POR BICO; the nozzle dialog is left
        liberado = QStringList(op.modalNames.begin(), op.modalNames.end());
        for (const kv::MessageRecord& r : op.messages)
            liberado << r.text;
    });
    EXPECT_EQ(negado, QStringList{S("FormLogin")});
    ASSERT_GE(liberado.size(), 2);
    EXPECT_EQ(liberado.front(), S("FormLogin"));
    EXPECT_TRUE(liberado.contains(S("Forma de alteração"))) << liberado.join(S(" | ")).toStdString();
    const std::vector<QSqlRecord> l = log();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(l[0].value(0).toString().startsWith(S("FUNÇÃO AUTORIZADA: Alt. Preço"))) << l[0].value(0).toString().toStdString();
    EXPECT_EQ(l[0].value(1).toString(), S("GERENTE"));
}

} // namespace
