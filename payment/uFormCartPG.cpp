/*
 * Collects one amount through a digital wallet and closes with 1 when the payment is recorded,
 * confirmed or left pending, or with Rejected when it is cancelled or refused. SpeedButton2Click
 * picks one of four routes from vIntegrado, vTipoInt, the wallet chosen and the company row: a
 * plain record, a gateway order, a Pix charge or a PicPay charge. The Pix route is driven by
 * TimerConsulta and TimerPix, the gateway order by Timer1, and PicPay by the callbacks set on its
 * component. FID names the charge in later queries and cancellations, and FQrTxt feeds the printed
 * receipt. Every route closes through Encerrar, often from deep inside a status query, so code
 * that continues after such a query must look at encerrado_ first.
 */
#include "payment/uFormCartPG.h"

#include "core/ErroOperador.h"
#include "core/uFuncoes.h"
#include "payment/CobrancaPix.h"
#include "pix/KvPIXCD.h"
#include "pix/KvPIXPSPShipay.h"
#include "pix/KvPicpay.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Texto.h"
#include "printing/KvImage.h"
#include "printing/KvPosPrinter.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace {
const QStringList kOK{QStringLiteral("OK")};
// The order counts: kPix and kPicPay are positions in this list, and the two button handlers
// compare them with the combo's index. A name inserted before picpay without changing kPicPay
// would send that choice down another route.
const QStringList kCarteiras{S("pix"), S("ame"), S("pagseguro"), S("mercadopago"), S("picpay"), S("cielopay")};
constexpr int kPix = 0, kPicPay = 4;
// The unidentified consumer a PicPay charge names (a valid CPF, as PicPay
// wants one); the e-mail only when the station sets none.
constexpr char kCpfConsumidor[] = "000.000.001-91";
constexpr char kEmailConsumidor[] = "cliente@korvi.com.br";
constexpr char kTelefoneConsumidor[] = "(81) 99999-9999";

// "###,###,##0.00" with the station's separators.
QString Mascara(double v) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v, 'f', 2); }

// Members whose values never reach a log.
bool Secreto(const QString& chave)
{
    // Lower-casing first makes the match ignore case, and a part of the name is enough:
    // clientSecret and access_token are both caught, and so is a harmless name that merely
    // contains key.
    const QString k = chave.toLower();
    for (const char* p : {"secret", "token", "senha", "password", "key", "authorization"})
        if (k.contains(QLatin1String(p)))
            return true;
    return false;
}

// Walks nested objects by recursion. A secret name masks its whole value, even when that value is
// itself an object, so nothing below it is visited.
QJsonValue Mascarar(const QJsonValue& v)
{
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = Secreto(it.key()) ? QJsonValue(S("***")) : Mascarar(it.value());
        return o;
    }
    return v;
}
// The problem's title as the operator reads it: without any answer from the
// provider it is the transport's own text (a time-out, a refused
// connection), put in Portuguese.
QString tituloProblemaPix(const TKvPIXProblema& p)
{
    // Status 0 marks the case without an answer. A title that came with any other status is the
    // provider's wording and passes unchanged.
    return p.status == 0 && !p.title.isEmpty() ? kv::textoErroOperador(p.title) : p.title;
}

} // namespace

// An object is parsed, masked and written again in compact form, so it takes one line in the log
// and loses its original spacing. Text that does not parse as a JSON object comes back as it was.
QString MascararSegredosJSON(const QString& json)
{
    const QJsonDocument d = QJsonDocument::fromJson(json.toUtf8());
    if (!d.isObject())
        return json;
    return QString::fromUtf8(QJsonDocument(Mascarar(d.object()).toObject()).toJson(QJsonDocument::Compact));
}

// Builds the widgets and wires the signals, but starts no timer and loads no wallet. That waits
// for FormShow, because the public input fields are set after construction.
TFormCartPG::TFormCartPG(TServicosCartPG servicos, QWidget* parent)
    : TFormPadrao(parent)
    , s_(std::move(servicos))
{
    setObjectName(S("FormCartPG"));
    setWindowTitle(S("Recebimento com Carteira Digital"));
    resize(830, 545);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 830));
    auto* corpo = new QHBoxLayout;
    raiz->addLayout(corpo);
    auto* esq = new QVBoxLayout;
    corpo->addLayout(esq);
    esq->addWidget(new QLabel(S("Valor à Receber"), this));
    LabelValor = new QLabel(this);
    LabelValor->setObjectName(S("LabelValor"));
    LabelValor->setAlignment(Qt::AlignCenter);
    esq->addWidget(LabelValor);
    esq->addWidget(new QLabel(S("Carteiras Disponíveis"), this));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(S("ComboBox1"));
    esq->addWidget(ComboBox1);
    SpeedButton2 = new QPushButton(S("Receber"), this);
    SpeedButton2->setObjectName(S("SpeedButton2"));
    esq->addWidget(SpeedButton2);
    esq->addStretch();
    SpeedButton1 = new QPushButton(S("Voltar"), this);
    SpeedButton1->setObjectName(S("SpeedButton1"));
    esq->addWidget(SpeedButton1);

    auto* dir = new QVBoxLayout;
    corpo->addLayout(dir, 1);
    auto* dica = new QLabel(S("Selecione a Carteira e Clique em Receber"), this);
    dir->addWidget(dica);
    PanelQrCode = new QFrame(this);
    PanelQrCode->setObjectName(S("PanelQrCode"));
    auto* qr = new QVBoxLayout(PanelQrCode);
    Label6 = new QLabel(S("Status"), PanelQrCode);
    Label6->setObjectName(S("Label6"));
    qr->addWidget(Label6);
    Image1 = new QLabel(PanelQrCode);
    Image1->setObjectName(S("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    qr->addWidget(Image1, 1);
    SpeedButton3 = new QPushButton(S("Imprimir"), PanelQrCode);
    SpeedButton3->setObjectName(S("SpeedButton3"));
    qr->addWidget(SpeedButton3);
    dir->addWidget(PanelQrCode, 1);

    // The countdown is redrawn each second while the provider is asked only every six, so the
    // default window of 300 seconds gives about 50 timed queries.
    TimerConsulta.setInterval(6000);
    TimerPix.setInterval(1000);
    connect(&TimerConsulta, &kv::Timer::timeout, this, [this] { ConsultaCobrancaPix(); });
    connect(&TimerPix, &kv::Timer::timeout, this, [this] { TimerPixTimer(); });
    Timer1.setInterval(3000);
    connect(&Timer1, &kv::Timer::timeout, this, [this] { Timer1Timer(); });
    // Refilling the combo also raises this signal, so FCarteira follows the list while
    // CarregaCarteiras runs, passing through empty when the list is cleared.
    connect(ComboBox1, &QComboBox::currentTextChanged, this, [this](const QString& t) { FCarteira = t; });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
}

// The PicPay callbacks hold this and touch the labels, so the wait is cancelled here, while the
// child widgets still exist; the base class deletes them only after this body has run.
TFormCartPG::~TFormCartPG()
{
    TimerConsulta.stop();
    TimerPix.stop();
    Timer1.stop();
    if (picpay_)
        picpay_->CancelarAguardoRetorno();
}

// Sets the amount and its label together, and callers should not set vValorPagamento alone: the
// receipt and the Shipay item take their price from the label's text. For example, 1234.5 is shown
// as 1.234,50.
void TFormCartPG::SetValor(double v)
{
    vValorPagamento = v;
    LabelValor->setText(Mascara(v));
}

void TFormCartPG::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    PanelQrCode->setVisible(false);
    CarregaCarteiras();
}

// An integrated Shipay station offers the wallets its gateway lists; any other station gets the
// fixed list. If the gateway throws, the combo stays empty, its index stays at -1 and FCarteira
// ends up empty.
void TFormCartPG::CarregaCarteiras()
{
    ComboBox1->clear();
    if (vIntegrado == u"S" && vTipoInt == u"Shipay") {
        try {
            if (TPedidosCarteira* p = Pedidos())
                ComboBox1->addItems(p->Carteiras());
        } catch (const EKvException& e) {
            Mensagem(e.Message(), S("Erro"), TExec::MessError);
        }
    } else {
        ComboBox1->addItems(kCarteiras);
    }
    ComboBox1->setCurrentIndex(0);
    FCarteira = ComboBox1->currentText();
}

void TFormCartPG::Mensagem(const QString& texto, const QString& titulo, int tipo)
{
    // Timers can tick while a box is open, so a second message would stack on the first. It goes
    // to the log instead of being shown.
    if (emMensagem_) {
        Registrar(S("Mensagem não exibida (outra aberta): ") + texto);
        return;
    }
    emMensagem_ = true;
    // Lowers the flag on every way out, including an exception from ShowMess. Left raised, it
    // would silence all later messages of this screen.
    struct Fim {
        bool& f;
        ~Fim() { f = false; }
    } fim{emMensagem_};
    TExec::ShowMess(texto, titulo, kOK, static_cast<TExec::TipoMensagem>(tipo));
}

// The log belongs to the Pix component, which exists only after CriaCobrancaPix has begun. On the
// other routes the line is dropped.
void TFormCartPG::Registrar(const QString& linha)
{
    if (pixcd_)
        pixcd_->RegistrarLog(linha);
}

// The cache is filled once and not reset, so the returned reference holds for the life of the
// screen, and a row changed meanwhile is not seen. Without a store connection a default-built
// record is cached instead.
const TEmpresaPix& TFormCartPG::Empresa() const
{
    if (!empresa_)
        empresa_ = s_.loja ? TEmpresaPix::Ler(*s_.loja) : TEmpresaPix{};
    return *empresa_;
}

// The first result wins: a later call still stops the timers and enables the controls, but cannot
// change what the caller of the dialog receives.
void TFormCartPG::Encerrar(int resultado)
{
    TimerConsulta.stop();
    TimerPix.stop();
    Timer1.stop();
    ComboBox1->setEnabled(true);
    SpeedButton2->setEnabled(true);
    if (encerrado_)
        return;
    // Raised before done, so anything that done sets off and that comes back here returns above.
    encerrado_ = true;
    done(resultado);
}

void TFormCartPG::SpeedButton2Click()
{
    // Locked before any route starts, so a second click cannot open a second charge and the wallet
    // cannot change under the one in progress.
    ComboBox1->setEnabled(false);
    SpeedButton2->setEnabled(false);
    FCarteira = ComboBox1->currentText();
    if (vIntegrado != u"S")
        return RegistraRecebimento();
    if (vTipoInt == u"Shipay")
        return RealizaPagamento();
    const int pos = ComboBox1->currentIndex();
    // The wallet alone does not choose an integrated route: the company row must hold its
    // credential, and blanks count as none. With picpay at index 4 and an empty token, both tests
    // fail and the payment is just recorded.
    if (pos == kPix && !Empresa().clientId.trimmed().isEmpty())
        return CriaCobrancaPix();
    if (pos == kPicPay && !Empresa().tokenPicPay.trimmed().isEmpty())
        return CobraPicPay();
    RegistraRecebimento();
}

// No provider is asked: the operator's click is the confirmation. FID is the sale number followed
// by a random number from 0 to 9998 without padding, so sale 1520 with 37 gives 152037.
void TFormCartPG::RegistraRecebimento()
{
    FCarteira = ComboBox1->currentText();
    FID = nVenda + QString::number(QRandomGenerator::global()->bounded(9999));
    Encerrar(1);
}

// Creates the charge, hands its id to the station, draws the QR code and then starts the wait.
// Each failure before the timers start leaves the dialog open with a message.
void TFormCartPG::CriaCobrancaPix()
{
    FCarteira = ComboBox1->currentText();
    pixcd_ = std::make_unique<TKvPixCD>();
    if (!s_.pasta.isEmpty())
        pixcd_->ArqLOG = s_.pasta + S("/Pix.log");
    try {
        if (s_.criarPSP)
            psp_ = s_.criarPSP(*pixcd_);
        else
            psp_ = ConfigurarPix(*pixcd_, Empresa(), TConfigCarteira::Ler(s_.pasta));
    } catch (const EKvPixException& e) {
        Registrar(S("ConfigurarPix: ") + e.Message());
        Mensagem(e.Message(), S("Erro"), TExec::MessError);
        return;
    }
    // The deadline is taken before the provider is called, so the time its answer takes comes out
    // of the wait. With 300 seconds and a start at 10:00:00, vEspera is 10:05:00.
    vEspera = kv::clock().now().addSecs(s_.janelaSegundos);
    auto& cob = psp_->epCob();
    cob.CobSolicitada.Clear();
    cob.CobSolicitada.Setchave(psp_->ChavePIX());
    // The charge lives as long as the screen waits for it, not longer.
    cob.CobSolicitada.calendario.expiracao = s_.janelaSegundos;
    cob.CobSolicitada.valor.original = vValorPagamento;
    if (dynamic_cast<TKvPSPShipay*>(psp_.get())) {
        // Shipay alone gets an order reference and an item, sent as additional information. The
        // reference is twelve digits of the station clock, from the two-digit year down to the
        // second.
        auto* ref = cob.CobSolicitada.infoAdicionais().New();
        ref->Setnome(S("order_ref"));
        ref->Setvalor(kv::clock().now().toString(S("yyMMddhhmmss")));
        QString preco = LabelValor->text();
        preco.remove(preco.indexOf(u'.'), preco.contains(u'.') ? 1 : 0);
        auto* item = cob.CobSolicitada.infoAdicionais().New();
        item->Setnome(S("item_1"));
        item->Setvalor(S("{\"ean\":\"SEM GTIN\",\"item_title\":\"PAGAMENTO EM CARTEIRA\",\"quantity\":1,\"sku\":\"\","
                         "\"unit_price\":") +
                       preco + S("}"));
    }
    QString erro;
    const bool ok = ChamarPSP([&cob] { return cob.CriarCobrancaImediata(); }, erro);
    // Two failures are told apart. Text in erro means the call threw, so Problema may say nothing
    // about it; a false result with erro empty means the provider answered with a problem, which
    // is read below.
    if (!erro.isEmpty()) {
        Registrar(S("Erro ao criar cobrança: ") + erro);
        Mensagem(S("Erro ao criar cobrança: \n") + erro, S("Erro"), TExec::MessError);
        return;
    }
    if (!ok) {
        Registrar(S("Erro ao criar cobrança: ") + MascararSegredosJSON(cob.Problema.AsJSON()));
        QString texto = tituloProblemaPix(cob.Problema);
        if (!cob.Problema.detail.isEmpty())
            texto += (texto.isEmpty() ? QString() : S("\n")) + cob.Problema.detail;
        Mensagem(S("Erro ao criar cobrança: \n") + texto, S("Erro"), TExec::MessError);
        return;
    }
    // Must be set before cobrancaCriada runs: if that throws, the charge is cancelled by this id,
    // and CancelaCobrancaPix does nothing while FID is empty.
    FID = cob.CobGerada.txId();
    if (s_.cobrancaCriada) {
        try {
            s_.cobrancaCriada(FID, Empresa().tipoPsp);
        } catch (const std::exception& e) {
            // A charge the station could lose track of is not offered.
            const QString erro = QString::fromUtf8(e.what());
            Registrar(S("Cobrança não guardada: ") + erro);
            Mensagem(S("A cobrança não pôde ser guardada e será cancelada:\n") + erro, S("Erro"), TExec::MessError);
            CancelaCobrancaPix();
            return;
        }
    }
    FQrTxt = cob.CobGerada.pixCopiaECola.trimmed();
    // Without a ready copy-and-paste text, the code is built from the charge's location.
    if (FQrTxt.isEmpty())
        FQrTxt = pixcd_->GerarQRCodeDinamico(cob.CobGerada.location);
    QImage img;
    DesenharQRCodeBitmap(FQrTxt, img, 5);
    Image1->setPixmap(QPixmap::fromImage(img).scaled(300, 300));
    // The first query runs at once, and its active status is what makes the QR panel visible. If
    // the query fails the panel stays hidden, yet the timers below still start and a later tick
    // tries again.
    ConsultaCobrancaPix();
    // The query may already have closed the screen. Starting the timers then would undo the stop
    // made in Encerrar.
    if (encerrado_)
        return;
    TimerPix.start();
    TimerConsulta.start();
}

void TFormCartPG::TimerPixTimer()
{
    if (encerrado_)
        return;
    // Held at zero because a negative number of seconds would wrap the clock text back to
    // 23:59:59. With 125 seconds left the label reads 00:02:05.
    const qint64 resta = std::max<qint64>(0, kv::clock().now().secsTo(vEspera));
    Label6->setText(vStatus + S(" - Espera ") + QTime(0, 0).addSecs(int(resta)).toString(S("hh:mm:ss")));
    if (kv::clock().now() > vEspera) {
        TimerConsulta.stop();
        // The countdown waits while the cancellation runs; it goes on (and
        // tries again) only when the screen is still open.
        TimerPix.stop();
        CancelaCobrancaPix();
        if (!encerrado_)
            TimerPix.start();
        Mensagem(S("Tempo de Espera Excedido, a Cobrança Atual Foi Cancelada e a Tela Será Fechada"), S("Aviso"),
                 TExec::MessAviso);
    }
}

// Runs right after creation, on each TimerConsulta tick and after a cancellation, so the
// provider's status, not the action just taken, decides how the Pix route ends. A failed query
// leaves the timers as they are.
void TFormCartPG::ConsultaCobrancaPix()
{
    if (encerrado_ || !psp_)
        return;
    if (FID.trimmed().isEmpty()) {
        Mensagem(S("Nenhuma Cobrança a Ser Consultada"), S("Aviso"), TExec::MessAviso);
        return;
    }
    auto& cob = psp_->epCob();
    QString erro;
    const bool ok = ChamarPSP([this, &cob] { return cob.ConsultarCobrancaImediata(FID, 0); }, erro);
    if (!erro.isEmpty()) {
        Registrar(S("Erro ao consultar cobrança: ") + erro);
        Mensagem(S("Erro ao consultar cobrança\n") + erro, S("Erro"), TExec::MessError);
        return; // the status shown stays the last one
    }
    if (!ok) {
        Registrar(S("Erro ao consultar cobrança: ") + MascararSegredosJSON(cob.Problema.AsJSON()));
        Mensagem(S("Erro ao consultar cobrança\n") + tituloProblemaPix(cob.Problema) + S("\n") + cob.Problema.detail, S("Erro"),
                 TExec::MessError);
        return; // the status shown stays the last one
    }
    // Stored before the payment is checked; RecusaPixPago clears it again when the check fails, so
    // a refused Pix leaves no id among the results.
    if (cob.CobCompleta.pix.Count() > 0)
        vEndToEnd = cob.CobCompleta.pix[0]->endToEndId();
    // ConferirPixPago gives back an empty text when the Pix matches this FID and amount. Any other
    // text diverts to the refusal before MostraStatusPix could close the screen as paid.
    if (cob.CobCompleta.status == stcCONCLUIDA) {
        // Paid means this charge's own Pix for the amount asked, nothing else.
        if (const QString diferenca = ConferirPixPago(cob.CobCompleta, FID, vValorPagamento); !diferenca.isEmpty())
            return RecusaPixPago(diferenca);
    }
    MostraStatusPix(cob.CobCompleta.status);
}

void TFormCartPG::RecusaPixPago(const QString& diferenca)
{
    vEndToEnd.clear();
    vStatus = S("PAGAMENTO NÃO ACEITO");
    Label6->setText(vStatus);
    // Stopped before the message opens: a tick behind the box would query the same finished charge
    // and come to this refusal again.
    TimerConsulta.stop();
    TimerPix.stop();
    Registrar(S("Pagamento não aceito: ") + diferenca);
    Mensagem(S("Pagamento Pix não aceito: ") + diferenca +
                 S(".\nA venda continua em aberto; confira no PSP e, se for o caso, faça a devolução ao cliente."),
             S("Aviso"), TExec::MessAviso);
    Encerrar(QDialog::Rejected);
}

bool TFormCartPG::ChamarPSP(const std::function<bool()>& chamada, QString& erro)
{
    // An answer that cannot be read (not JSON, nested too deep) is the
    // provider's error: it is reported, and the screen goes on.
    try {
        return chamada();
    } catch (const EKvException& e) {
        // Caught ahead of std::exception so that its own message is kept without the
        // unreadable-answer wording.
        erro = e.Message();
    } catch (const std::exception& e) {
        erro = S("resposta do PSP que não pôde ser lida (%1)").arg(QString::fromUtf8(e.what()));
    }
    // Callers recognise an exception by erro not being empty, so one that carries no text still
    // gets a text here.
    if (erro.isEmpty())
        erro = S("resposta do PSP que não pôde ser lida");
    return false;
}

void TFormCartPG::MostraStatusPix(int status)
{
    switch (status) {
    // The only status that keeps the wait going and reveals the QR panel.
    case stcATIVA:
        vStatus = S("AGUARDANDO PAGAMENTO");
        Label6->setText(vStatus);
        PanelQrCode->setVisible(true);
        break;
    case stcCONCLUIDA:
        vStatus = S("PAGAMENTO FINALIZADO");
        Label6->setText(vStatus);
        Encerrar(1);
        break;
    // The first of these is the status CancelaCobrancaPix asks for, so a successful cancellation
    // closes the screen here.
    case stcREMOVIDA_PELO_USUARIO_RECEBEDOR:
    case stcREMOVIDA_PELO_PSP:
        vStatus = status == stcREMOVIDA_PELO_PSP ? S("PAGAMENTO CANCELADO PELO PSP") : S("PAGAMENTO CANCELADO");
        Label6->setText(vStatus);
        Encerrar(QDialog::Rejected);
        break;
    // Only the label changes: vStatus keeps the last known text, and the next countdown tick puts
    // it back.
    default:
        Label6->setText(S("Status"));
    }
}

// Asks the provider to remove the charge but does not close the screen. The query at the end does
// that through the status it reads, so a charge found paid at that moment ends as a payment, not
// as a cancellation. When the request fails the screen stays open.
void TFormCartPG::CancelaCobrancaPix()
{
    if (!psp_ || FID.isEmpty())
        return;
    auto& cob = psp_->epCob();
    cob.CobRevisada.Clear();
    cob.CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    QString erro;
    const bool ok = ChamarPSP([this, &cob] { return cob.RevisarCobrancaImediata(FID); }, erro);
    if (!ok) {
        Registrar(S("Falha ao cancelar: ") + (erro.isEmpty() ? MascararSegredosJSON(cob.Problema.AsJSON()) : erro));
        Mensagem(S("Falha ao Cancelar, tente novamente"), S("Erro"), TExec::MessError);
        return;
    }
    kv::clock().sleep(1000);
    ConsultaCobrancaPix();
}

void TFormCartPG::CobraPicPay()
{
    FCarteira = ComboBox1->currentText();
    picpay_ = s_.criarPicPay ? s_.criarPicPay() : std::make_unique<TKvPicPay>();
    FID = QString::number(s_.novoIdPicPay ? s_.novoIdPicPay() : 0);
    auto& p = *picpay_;
    p.SetTempoRetorno(60);
    p.SetReferenceId(FID);
    p.Valor = vValorPagamento;
    p.Lojista()->PicpayToken = Empresa().tokenPicPay;
    const TConfigCarteira cfg = TConfigCarteira::Ler(s_.pasta);
    p.Lojista()->URLCallBack = cfg.urlCallbackPicPay;
    p.Lojista()->URLReturn = cfg.urlRetornoPicPay;
    // The buyer is not identified: the placeholder consumer.
    p.Comprador()->Nome = S("Consumidor");
    p.Comprador()->SobreNome = S("Sem Identificação");
    p.Comprador()->SetDocumento(S(kCpfConsumidor));
    p.Comprador()->Email = s_.emailComprador.isEmpty() ? S(kEmailConsumidor) : s_.emailComprador;
    p.Comprador()->Telefone = S(kTelefoneConsumidor);
    // The callbacks are in place before Enviar, so one raised during that call is already handled.
    p.OnWaitingPayment = [this](const QString&, int resta) {
        PanelQrCode->setVisible(true);
        Label6->setText(S("Tempo Restante ") + QString::number(resta) + S(" segundos."));
    };
    // Any status other than paid is ignored and the wait goes on. The authorization becomes
    // vEndToEnd, the same result field the Pix route fills.
    p.OnStatusPayment = [this](const QString& autorizacao, const QString& status) {
        if (status != u"paid")
            return;
        vEndToEnd = autorizacao;
        Label6->setText(S("Pago"));
        Encerrar(1);
    };
    p.OnErrorPayment = [this](const QString& erro) {
        Mensagem(S("Erro ao Receber Pagamento: ") + erro, S("Erro"), TExec::MessError);
        CancelaPicPay();
    };
    // The cancellation comes before the message, so the charge does not stay open at PicPay until
    // the operator dismisses the box.
    p.OnWaitingTimeout = [this](bool&) {
        CancelaPicPay();
        Mensagem(S("Tempo de Espera Excedido, a Cobrança Atual Foi Cancelada e a Tela Será Fechada"), S("Aviso"),
                 TExec::MessAviso);
    };
    try {
        p.Enviar();
        // The image is optional: with no buffer the panel still opens below and FQrTxt still
        // serves the receipt.
        if (QBuffer* png = p.QRCode()) {
            QImage img;
            img.loadFromData(png->data(), "PNG");
            Image1->setPixmap(QPixmap::fromImage(img));
        }
    } catch (const std::exception& e) {
        // An answer that cannot be read is PicPay's error, not the station's end.
        Mensagem(S("Erro ao Receber Pagamento: ") + QString::fromUtf8(e.what()), S("Erro"), TExec::MessError);
        return;
    }
    FQrTxt = p.QRCodeText();
    PanelQrCode->setVisible(true);
}

// Stops the wait first, then cancels at PicPay. If that fails the screen stays open, since closing
// as Rejected would leave a charge whose cancellation was not confirmed. With no PicPay charge
// started it simply closes.
void TFormCartPG::CancelaPicPay()
{
    if (picpay_) {
        picpay_->CancelarAguardoRetorno();
        try {
            picpay_->Cancelar(picpay_->AuthorizationId());
        } catch (const std::exception&) {
            Mensagem(S("Falha ao Cancelar, tente novamente"), S("Erro"), TExec::MessError);
            return;
        }
    }
    Encerrar(QDialog::Rejected);
}

void TFormCartPG::SpeedButton1Click()
{
    if (vIntegrado != u"S")
        return Encerrar(QDialog::Rejected);
    if (vTipoInt == u"Shipay") {
        // Timer1 runs only while an order is being polled. The cancellation is just requested
        // here; the screen closes when a later poll reads the order as cancelled.
        if (Timer1.isActive())
            CancelaOperacao();
        return;
    }
    switch (ComboBox1->currentIndex()) {
    case kPix:
        // A running countdown means a charge is waiting. Polling stops for the cancellation, which
        // makes its own query at the end.
        if (TimerPix.isActive()) {
            TimerConsulta.stop();
            CancelaCobrancaPix();
        }
        return;
    case kPicPay:
        CancelaPicPay();
        return;
    default:
        Encerrar(QDialog::Rejected);
    }
}

// Builds the receipt as tagged text for the printer. Company data and the QR text pass through
// esc, because the printer reads tags in the same text and a name that looked like one could
// change the layout.
QStringList TFormCartPG::LinhasQrCode() const
{
    const TEmpresaPix& e = Empresa();
    auto esc = [](const QString& t) { return TKvPosPrinter::EscaparTexto(t); };
    // Without a printer a default configuration is used, so the lines can be built all the same.
    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // method.
    const auto& qr = s_.impressora ? s_.impressora->ConfigQRCode : TKvConfigQRCode{};
    return {S("</zera>"),
            S("</fn></ce>") + esc(e.nomeFantasia),
            S("</fn></ce>") + esc(e.razaoSocial),
            S("</fn></ce>CNPJ: ") + esc(e.cnpj) + S("  IE:") + esc(e.ie),
            S("</fn></ce>") + esc(e.endereco) + S(", ") + esc(e.numero) + S(" ") + esc(e.complemento),
            S("</fn></ce>") + esc(e.bairro) + S("-") + esc(e.cidade) + S("-") + esc(e.uf),
            S("</fn></ce>FONE: ") + esc(e.fone),
            S("</linha_dupla>"),
            S("<qrcode_tipo>") + QString::number(qr.Tipo()) + S("</qrcode_tipo>"),
            S("<qrcode_largura>") + QString::number(qr.LarguraModulo()) + S("</qrcode_largura>"),
            S("<qrcode_error>") + QString::number(qr.ErrorLevel()) + S("</qrcode_error>"),
            S("</fn></ce><qrcode_error>0</qrcode_error><qrcode>") + esc(FQrTxt) + S("</qrcode>"),
            QString(),
            S("</fn></ce>") + esc(ComboBox1->currentText().toUpper()),
            S("</fn></ce>R$ ") + LabelValor->text(),
            S("</linha_dupla>"),
            S("</fn></ce>KorviPDV-") + esc(s_.enderecoFabricante),
            S("</corte_total>")};
}

// Printing leaves the charge and its timers alone: a failure shows a message and the wait for
// payment goes on.
void TFormCartPG::SpeedButton3Click()
{
    if (!s_.impressora)
        return;
    try {
        s_.impressora->Imprimir(LinhasQrCode().join(u'\n'), false, true, true, 1);
    } catch (const std::exception&) {
        Mensagem(S("Falha ao imprimir o QR Code"), S("Erro"), TExec::MessError);
    }
}

// Creates the gateway client on first use and keeps it, so listing wallets, creating, polling and
// cancelling share one. It returns null when no factory was given, and callers must test for that.
TPedidosCarteira* TFormCartPG::Pedidos()
{
    if (!pedidos_ && s_.criarPedidos)
        pedidos_ = s_.criarPedidos();
    return pedidos_.get();
}

void TFormCartPG::RealizaPagamento()
{
    TPedidosCarteira* p = Pedidos();
    if (!p)
        return;
    TPedidoCarteira pedido;
    pedido.orderRef = nVenda;
    pedido.total = vValorPagamento;
    pedido.wallet = ComboBox1->currentText();
    // Anything but N counts as a full payment, even an empty text. Only a full payment sends the
    // sale's items; a partial one sends just the total.
    pedido.pagamentoTotal = pTotal != u"N";
    if (pedido.pagamentoTotal && s_.itensVenda)
        pedido.itens = s_.itensVenda();
    pedido.emailComprador = s_.emailComprador;
    pedido.urlRetorno = s_.urlRetorno;
    TOrdemCarteira ordem;
    try {
        ordem = p->Criar(pedido);
    } catch (const EKvException& e) {
        // The screen stays open; the operator leaves with Esc.
        Mensagem(e.Message(), S("Erro"), TExec::MessError);
        return;
    }
    FDLink = ordem.deepLink;
    FID = ordem.id;
    FQrTxt = ordem.qrTexto;
    QImage img;
    if (ordem.png.isEmpty() || !img.loadFromData(ordem.png, "PNG")) {
        Mensagem(S("QR Code da carteira inválido"), S("Erro"), TExec::MessError);
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(img).scaled(300, 300));
    PanelQrCode->setVisible(true);
    // Polling starts before the file is written, so neither a failed write nor its open message
    // holds back the status.
    Timer1.start();
    if (!s_.pasta.isEmpty()) {
        // Replaced whole, never left half written; the order goes on either way.
        QString erro;
        if (!kv::writeFileAtomic(s_.pasta + S("/QrCode_Carteira.png"), ordem.png, &erro)) {
            qWarning("Carteira: QrCode_Carteira.png não gravado: %s", qUtf8Printable(erro));
            Mensagem(S("Não foi possível gravar o arquivo QrCode_Carteira.png: ") + erro +
                         S("\nO QR Code continua na tela e o pedido segue em consulta."),
                     S("Aviso"), TExec::MessAviso);
        }
    }
}

void TFormCartPG::Timer1Timer()
{
    if (encerrado_ || !Pedidos())
        return;
    // A station that gives no internet probe counts as online.
    if (!s_.internet || s_.internet()) {
        QString st, wallet;
        try {
            st = pedidos_->Status(FID, &wallet);
        } catch (const EKvPedidoAlheio& e) {
            // Not this order's word: polling goes on, and the operator is
            // told once what came back.
            if (e.Message() != respostaAlheia_)
                Mensagem(e.Message(), S("Aviso"), TExec::MessAviso);
            // The same answer on the next tick stays silent; a different one is shown again.
            respostaAlheia_ = e.Message();
            return;
        } catch (const EKvException& e) {
            Mensagem(e.Message(), S("Erro"), TExec::MessError);
            return;
        }
        // The wallet the gateway reports replaces the one picked in the combo.
        FCarteira = wallet;
        // A status outside these three changes nothing but FCarteira, and the next tick asks
        // again.
        if (st == u"pending") {
            Label6->setText(S("PENDENTE"));
        } else if (st == u"cancelled") {
            Label6->setText(S("CANCELADO"));
            Encerrar(QDialog::Rejected);
        } else if (st == u"approved") {
            Label6->setText(S("APROVADO"));
            Encerrar(1);
        }
        return;
    }
    Timer1.stop(); // polling pauses while the question is open
    if (emMensagem_)
        return;
    int r = -1;
    {
        // The flag is raised by hand because Mensagem does not return the button pressed. The
        // inner block lowers it before the switch, so messages work again from there on.
        emMensagem_ = true;
        struct Fim {
            bool& f;
            ~Fim() { f = false; }
        } fim{emMensagem_};
        r = TExec::ShowMess(S("Sem Conexão com a Internet, o que deseja fazer?"), S("Pergunta"),
                            {S("Cont."), S("Canc."), S("Conc.")}, TExec::MessPergunta);
    }
    // The result follows the order of the buttons: 0 continues polling, 1 leaves the order to be
    // cancelled later, 2 concludes.
    switch (r) {
    case 0:
        Timer1.start(3000);
        break;
    case 1:
        // The dialog returns 1 although nothing is confirmed and no cancellation was sent, so the
        // caller must read vPendente and vTipoPend before treating the payment as done.
        vPendente = S("S");
        vTipoPend = S("CANCELAR");
        Encerrar(1);
        break;
    case 2: {
        // Concluded only on the gateway's word; otherwise it stays pending.
        QString st;
        try {
            st = pedidos_->Status(FID);
        } catch (const EKvException& e) {
            // No answer counts as not approved: the row stays pending below.
            qWarning("Carteira: status do pedido %s sem resposta: %s", qUtf8Printable(FID), e.what());
        }
        if (st != u"approved") {
            vPendente = S("S");
            vTipoPend = S("CONSULTA");
        }
        Encerrar(1);
        break;
    }
    default:
        break; // closed without a button: polling stays paused
    }
}

// Sends the request and leaves Timer1 running. After an error polling simply continues, and the
// order can still end as approved.
void TFormCartPG::CancelaOperacao()
{
    try {
        if (Pedidos())
            pedidos_->Cancelar(FID);
    } catch (const EKvException& e) {
        Mensagem(e.Message(), S("Erro"), TExec::MessError);
    }
}
