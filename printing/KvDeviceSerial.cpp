/*
 * Drives a serial line through one QSerialPort and keeps the line settings even while the port is
 * closed. Setters and setParamsString store values; ConfigurarSerial writes them to the port and
 * does nothing until it is open, which is why Conectar opens first, then configures, then empties
 * the buffers. Sending cuts data into blocks, waits for each to leave and then slows down to the
 * bandwidth limit. Reading waits for a condition on the receive buffer and takes bytes out only
 * once it holds, so a read that times out leaves them there.
 */
#include "printing/KvDeviceSerial.h"

#include "printing/KvEspera.h"
#include "platform/Clock.h"

#include <QRegularExpression>
#include <QSerialPort>

namespace {

constexpr int kFatiaMs = 10;
constexpr int kMaxFalhas = 10;

// Shared by all instances, with upper-case keys: setMapaPortas and NomeDispositivo both convert
// before using it.
QMap<QString, QString>& mapaPortas()
{
    static QMap<QString, QString> m;
    return m;
}

const char* nomeParity(TKvSerialParity p)
{
    // The enumerator is the index, so the names must stay in the order of the enumeration; the two
    // tables below follow the same rule.
    static const char* const n[] = {"pNone", "pOdd", "pEven", "pMark", "pSpace"};
    return n[int(p)];
}

const char* nomeStop(TKvSerialStop s)
{
    static const char* const n[] = {"s1", "s1eMeio", "s2"};
    return n[int(s)];
}

const char* nomeHandShake(TKvHandShake h)
{
    static const char* const n[] = {"hsNenhum", "hsXON_XOFF", "hsRTS_CTS", "hsDTR_DSR"};
    return n[int(h)];
}

// Value of a key in a parameter text: after the key, an optional "=",
// up to the next blank.
QString valorChave(const QString& texto, const QString& chave, bool& achou)
{
    // The first occurrence counts, wherever it is in the text. In "BAUD=9600 DATA=8" the key BAUD
    // leaves "=9600 DATA=8"; without the "=" and cut at the blank it gives "9600". A last value
    // has no blank after it and is taken whole.
    const qsizetype p = texto.indexOf(chave);
    achou = p >= 0;
    if (!achou)
        return {};
    QString v = texto.mid(p + chave.size(), 200).trimmed();
    if (v.startsWith(u'='))
        v = v.mid(1).trimmed();
    const qsizetype b = v.indexOf(u' ');
    return b < 0 ? v : v.left(b);
}

} // namespace

TKvDeviceSerial::TKvDeviceSerial(TKvDevice* owner)
    : TKvDeviceClass(owner), fsSerial(std::make_unique<QSerialPort>())
{
}

TKvDeviceSerial::~TKvDeviceSerial() = default;

void TKvDeviceSerial::setMapaPortas(const QMap<QString, QString>& mapa)
{
    mapaPortas().clear();
    for (auto it = mapa.begin(); it != mapa.end(); ++it)
        mapaPortas().insert(it.key().toUpper(), it.value());
}

QString TKvDeviceSerial::NomeDispositivo(const QString& porta)
{
    if (porta.startsWith(u"\\\\.\\")) {
        const QString resto = porta.mid(4);
        if (!resto.toUpper().startsWith(u"COM"))
            return QStringLiteral("/dev/") + resto;
        // \\.\COM3 goes round again as COM3, so the map and the ttyS rule apply to both spellings.
        return NomeDispositivo(resto);
    }
    const QString u = porta.toUpper();
    if (const auto it = mapaPortas().constFind(u); it != mapaPortas().constEnd())
        return it.value();
    static const QRegularExpression com(QStringLiteral("^COM(\\d+):?$"));
    const auto m = com.match(u);
    // COM numbers start at 1 and ttyS at 0: COM3 gives /dev/ttyS2. COM0 would give -1 and is held
    // at 0.
    if (m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(std::max(0, m.captured(1).toInt() - 1));
    return porta;
}

bool TKvDeviceSerial::Aberta() const
{
    return fsSerial->isOpen();
}

// ---- parameters ----

TKvSerialParity TKvDeviceSerial::Parity() const
{
    switch (fsParity) {
    case 'O': return pOdd;
    case 'E': return pEven;
    case 'M': return pMark;
    case 'S': return pSpace;
    default: return pNone;
    }
}

void TKvDeviceSerial::setBaud(int v)
{
    if (v == fsBaud)
        return;
    GravaLog("SetBaud(" + QByteArray::number(v) + ")");
    // Checked before it is stored, so a refused value leaves the previous rate in force.
    if (v < 50 || v > 4000000)
        DoException(EKvDeviceError(
            QStringLiteral("Valor deve estar na faixa de 50 a 4000000.\nNormalmente os equipamentos Seriais utilizam: 9600")));
    fsBaud = v;
    ConfigurarSerial();
}

void TKvDeviceSerial::setData(int v)
{
    if (v == fsData)
        return;
    GravaLog("SetData(" + QByteArray::number(v) + ")");
    if (v < 5 || v > 8)
        DoException(EKvDeviceError(
            QStringLiteral("Valor deve estar na faixa de 5 a 8.\nNormalmente os equipamentos Seriais utilizam: 7 ou 8")));
    fsData = v;
    ConfigurarSerial();
}

void TKvDeviceSerial::setParity(TKvSerialParity v)
{
    if (v == Parity())
        return;
    GravaLog(QByteArray("SetParity(") + nomeParity(v) + ")");
    static const char letras[] = {'N', 'O', 'E', 'M', 'S'};
    fsParity = letras[int(v)];
    ConfigurarSerial();
}

void TKvDeviceSerial::setStop(TKvSerialStop v)
{
    if (int(v) == fsStop)
        return;
    GravaLog(QByteArray("SetStop(") + nomeStop(v) + ")");
    fsStop = int(v);
    ConfigurarSerial();
}

void TKvDeviceSerial::setHandShake(TKvHandShake v)
{
    GravaLog(QByteArray("SetHandShake(") + nomeHandShake(v) + ")");
    // hsDTR_DSR leaves both flags false: ConfigurarSerial then chooses no flow control and raises
    // DTR by hand, and EmLinha watches DSR.
    fsHardFlow = v == hsRTS_CTS;
    fsSoftFlow = v == hsXON_XOFF;
    fsHandShake = v;
    ConfigurarSerial();
}

void TKvDeviceSerial::setHardFlow(bool v)
{
    GravaLog(QByteArray("SetHardFlow(") + (v ? "True" : "False") + ")");
    if (v)
        fsHandShake = hsRTS_CTS;
    else if (fsHandShake == hsRTS_CTS)
        fsHandShake = hsNenhum;
}

void TKvDeviceSerial::setSoftFlow(bool v)
{
    GravaLog(QByteArray("SetSoftFlow(") + (v ? "True" : "False") + ")");
    if (v)
        fsHandShake = hsXON_XOFF;
    else if (fsHandShake == hsXON_XOFF)
        fsHandShake = hsNenhum;
}

void TKvDeviceSerial::ValoresPadroes()
{
    fsHardFlow = false;
    fsSoftFlow = false;
    fsHandShake = hsNenhum;
    fsParity = 'N';
    fsData = 8;
    fsBaud = 9600;
    fsStop = 0;
}

void TKvDeviceSerial::setParamsString(const QString& texto)
{
    GravaLog("SetParamsString(" + texto.toUtf8() + ")");
    // The text describes a whole line configuration, not a change: a line setting that it does not
    // name, or gives as something other than a number where one is needed, falls back to its
    // default.
    ValoresPadroes();
    const QString s = texto.trimmed().toUpper();
    bool achou = false;
    bool ok = false;

    int n = valorChave(s, QStringLiteral("BAUD"), achou).toInt(&ok);
    if (achou && ok)
        setBaud(n);
    const QString paridade = valorChave(s, QStringLiteral("PARITY"), achou);
    // The first letter decides, so EVEN and E both give 'E'; a letter outside the set keeps the
    // default 'N'.
    if (achou && !paridade.isEmpty() && QStringLiteral("EMNOS").contains(paridade[0]))
        fsParity = paridade[0].toLatin1();
    n = valorChave(s, QStringLiteral("DATA"), achou).toInt(&ok);
    if (achou && ok)
        setData(n);
    const QString stop = valorChave(s, QStringLiteral("STOP"), achou);
    if (stop == u"1,5")
        fsStop = 1;
    else if (stop == u"2")
        fsStop = 2;
    else
        fsStop = 0;
    setHardFlow(s.contains(u"HARDFLOW"));
    setSoftFlow(s.contains(u"SOFTFLOW"));
    // Read after HARDFLOW and SOFTFLOW, so an explicit HANDSHAKE overrides both; an unknown value
    // changes nothing.
    const QString hs = valorChave(s, QStringLiteral("HANDSHAKE"), achou);
    if (hs == u"XON/XOFF")
        setHandShake(hsXON_XOFF);
    else if (hs == u"DTR/DSR")
        setHandShake(hsDTR_DSR);
    else if (hs == u"RTS/CTS")
        setHandShake(hsRTS_CTS);

    // These last three limits belong to the device, and ValoresPadroes does not touch them:
    // without the key the earlier value stays.
    n = valorChave(s, QStringLiteral("MAXBANDWIDTH"), achou).toInt(&ok);
    if (achou && ok)
        fpOwner->setMaxBandwidth(n);
    n = valorChave(s, QStringLiteral("SENDBYTESCOUNT"), achou).toInt(&ok);
    if (achou && ok)
        fpOwner->SendBytesCount = n;
    n = valorChave(s, QStringLiteral("SENDBYTESINTERVAL"), achou).toInt(&ok);
    if (achou && ok)
        fpOwner->SendBytesInterval = n;
}

void TKvDeviceSerial::ConfigurarSerial()
{
    if (!fsSerial->isOpen())
        return;
    GravaLog("  ConfigurarSerial");
    QSerialPort& s = *fsSerial;
    // && stops at the first setting the port refuses, so the message raised below is about that
    // one. fsData can be cast because the DataBits enumerators equal the number of bits.
    bool ok = s.setBaudRate(fsBaud) && s.setDataBits(QSerialPort::DataBits(fsData));
    QSerialPort::Parity par = QSerialPort::NoParity;
    switch (fsParity) {
    case 'O': par = QSerialPort::OddParity; break;
    case 'E': par = QSerialPort::EvenParity; break;
    case 'M': par = QSerialPort::MarkParity; break;
    case 'S': par = QSerialPort::SpaceParity; break;
    default: break;
    }
    ok = ok && s.setParity(par);
    // fsStop is a code, not a count: 0 is one stop bit, 1 is one and a half, 2 is two.
    ok = ok && s.setStopBits(fsStop == 1 ? QSerialPort::OneAndHalfStop
                                         : (fsStop == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop));
    ok = ok && s.setFlowControl(fsHardFlow ? QSerialPort::HardwareControl
                                           : (fsSoftFlow ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl));
    if (!ok)
        DoException(EKvDeviceError(s.errorString()));
    // Under hardware flow control the driver drives RTS itself; raising it by
    // hand is only possible (and only needed) otherwise.
    if (fsHandShake == hsRTS_CTS) {
        GravaLog("  Serial.RTS");
        if (s.flowControl() != QSerialPort::HardwareControl)
            s.setRequestToSend(true);
    } else if (fsHandShake == hsDTR_DSR) {
        GravaLog("  Serial.DTR");
        s.setDataTerminalReady(true);
    }
    s.clearError();
}

// ---- opening ----

void TKvDeviceSerial::abrir(const QString& porta)
{
    fsSerial->setPortName(NomeDispositivo(porta));
    if (!fsSerial->open(QIODevice::ReadWrite)) {
        // The error code and its text are taken before clearError, which resets them.
        const bool naoExiste = fsSerial->error() == QSerialPort::DeviceNotFoundError;
        const QString msg = naoExiste ? QStringLiteral("Porta %1 não encontrada").arg(porta) : fsSerial->errorString();
        fsSerial->close();
        fsSerial->clearError();
        DoException(EKvDeviceError(msg));
    }
}

void TKvDeviceSerial::Conectar(const QString& APorta, int ATimeOutMilissegundos)
{
    TKvDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    if (fsSerial->isOpen())
        fsSerial->close();
    fsTimeOut = ATimeOutMilissegundos;
    fsMaxBandwidth = fpOwner->MaxBandwidth();
    abrir(APorta);
    // A port that opened but refuses its settings is closed again before the error goes on to the
    // caller, so it is not left open half configured.
    try {
        ConfigurarSerial();
        Limpar();
    } catch (const EKvDeviceError&) {
        fsSerial->close();
        throw;
    }
}

// Closing a port that is not open is no error. After a real close the error state is cleared
// whether or not it is reported, so an old error is not met again later.
void TKvDeviceSerial::Desconectar(bool IgnorarErros)
{
    TKvDeviceClass::Desconectar(IgnorarErros);
    if (!fsSerial->isOpen())
        return;
    fsSerial->close();
    if (!IgnorarErros && fsSerial->error() != QSerialPort::NoError) {
        const QString msg = fsSerial->errorString();
        fsSerial->clearError();
        DoException(EKvDeviceError(msg));
    }
    fsSerial->clearError();
}

// Polls the modem line that belongs to the handshake until it is up or the time is out; r keeps
// the last state seen. Without one of those two handshakes there is no line to ask, and the first
// poll answers true.
bool TKvDeviceSerial::EmLinha(int ATimeOutMilissegundos)
{
    if (!fsSerial->isOpen())
        return false;
    bool r = true;
    kvprint::aguardar(ATimeOutMilissegundos, [&](int) {
        const auto sinais = fsSerial->pinoutSignals();
        if (fsHandShake == hsRTS_CTS)
            r = sinais.testFlag(QSerialPort::ClearToSendSignal);
        else if (fsHandShake == hsDTR_DSR)
            r = sinais.testFlag(QSerialPort::DataSetReadySignal);
        else
            r = true;
        return r;
    }, kFatiaMs);
    return r;
}

int TKvDeviceSerial::BytesParaLer()
{
    if (!fsSerial->isOpen())
        return 0;
    // A wait of zero makes Qt fetch what the driver already holds, without blocking and without
    // needing an event loop.
    fsSerial->waitForReadyRead(0);
    return int(fsSerial->bytesAvailable());
}

// ---- sending ----

qint64 TKvDeviceSerial::escreverBloco(const QByteArray& bloco)
{
    if (!fsSerial->isOpen())
        DoException(EKvDeviceError(QStringLiteral("Porta serial não aberta: %1").arg(fpPorta)));
    // write only puts the bytes in Qt's buffer, so the wait below is what gets them to the driver.
    // A return of 0 tells EnviaString to try again, while a time-out raises at once.
    const qint64 n = fsSerial->write(bloco);
    if (n <= 0)
        return 0;
    const bool enviado = kvprint::aguardar(std::max(fsTimeOut, 1), [&](int fatia) {
        if (fsSerial->bytesToWrite() == 0)
            return true;
        if (fatia > 0)
            fsSerial->waitForBytesWritten(fatia);
        return fsSerial->bytesToWrite() == 0;
    }, kFatiaMs);
    if (!enviado) {
        // What did not leave within the time-out must not go out later,
        // mixed into the next exchange.
        fsSerial->clear(QSerialPort::Output);
        DoException(EKvDeviceTimeout(QStringLiteral("Tempo esgotado enviando para %1").arg(fpPorta)));
    }
    return n;
}

void TKvDeviceSerial::limitarBanda(qint64 inicio, qint64 bytes) const
{
    if (fsMaxBandwidth <= 0)
        return;
    // Least time the block may take, in ms: 512 bytes at 1024 per second need 500, so after 120 ms
    // the pause is 380. Multiplying first keeps the fraction that 512 / 1024 would lose.
    const qint64 minimo = bytes * 1000 / fsMaxBandwidth;
    const qint64 decorrido = kv::clock().elapsedMs() - inicio;
    if (decorrido < minimo)
        kvprint::pausa(int(minimo - decorrido));
}

void TKvDeviceSerial::EnviaString(const QByteArray& data)
{
    GravaLog("  TKvDeviceSerial.EnviaString");
    // With no block size set, all data goes as one block.
    const qsizetype tam = fpOwner->SendBytesCount > 0 ? fpOwner->SendBytesCount : data.size();
    const int intervalo = fpOwner->SendBytesInterval;
    qsizetype pos = 0;
    int falhas = 0;
    // Only ten failures in a row give up, as a success sets the count back to 0. A failed block
    // leaves pos unchanged and is sent again; empty data never enters the loop.
    while (pos < data.size() && falhas < kMaxFalhas) {
        const QByteArray bloco = data.mid(pos, tam);
        GravaLog("  BytesToSend:" + QByteArray::number(bloco.size()));
        const qint64 inicio = kv::clock().elapsedMs();
        const qint64 n = escreverBloco(bloco);
        if (n <= 0) {
            ++falhas;
            GravaLog("  FailCount:" + QByteArray::number(falhas));
        } else {
            falhas = 0;
            limitarBanda(inicio, n);
        }
        // The pause follows each attempt, the failed ones too, and comes on top of the bandwidth
        // pause.
        if (intervalo > 0) {
            GravaLog("  Sleep(" + QByteArray::number(intervalo) + ")");
            kvprint::pausa(intervalo);
        }
        pos += std::max<qint64>(n, 0);
    }
    if (falhas >= kMaxFalhas)
        DoException(EKvDeviceError(QStringLiteral("Erro ao enviar dados para a porta: %1").arg(fpPorta)));
}

void TKvDeviceSerial::EnviaByte(uchar b)
{
    if (escreverBloco(QByteArray(1, char(b))) <= 0)
        DoException(EKvDeviceError(QStringLiteral("Erro ao enviar dados para a porta: %1").arg(fpPorta)));
}

// ---- reading ----

bool TKvDeviceSerial::aguardarLeitura(int ms, const std::function<bool()>& pronto)
{
    // Bytes already in the buffer can satisfy the read at once, with no wait on the line.
    if (pronto())
        return true;
    return kvprint::aguardar(ms, [&](int fatia) {
        if (fatia > 0)
            fsSerial->waitForReadyRead(fatia);
        return pronto();
    }, kFatiaMs);
}

void TKvDeviceSerial::erroLeitura() const
{
    DoException(EKvDeviceTimeout(QStringLiteral("Tempo esgotado lendo de %1").arg(fpPorta)));
}

// A positive NumBytes takes precedence over the terminator; with neither, the read returns
// whatever is there once something has arrived.
QByteArray TKvDeviceSerial::LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador)
{
    if (!fsSerial->isOpen())
        DoException(EKvDeviceError(QStringLiteral("Porta serial não aberta: %1").arg(fpPorta)));
    const int ms = std::max(ATimeOutMilissegundos, 1);
    if (NumBytes > 0) {
        if (!aguardarLeitura(ms, [&] { return fsSerial->bytesAvailable() >= NumBytes; }))
            erroLeitura();
        return fsSerial->read(NumBytes);
    }
    if (!Terminador.isEmpty()) {
        qsizetype fim = -1;
        // Peek, so that what follows the terminator stays for the next read.
        if (!aguardarLeitura(ms, [&] {
                fim = fsSerial->peek(fsSerial->bytesAvailable()).indexOf(Terminador);
                return fim >= 0;
            }))
            erroLeitura();
        // For "OK\r\nX" and the terminator "\r\n", fim is 2: four bytes are read, the first two
        // returned, and X stays.
        return fsSerial->read(fim + Terminador.size()).left(fim);
    }
    if (!aguardarLeitura(ms, [&] { return fsSerial->bytesAvailable() > 0; }))
        erroLeitura();
    return fsSerial->readAll();
}

uchar TKvDeviceSerial::LeByte(int ATimeOutMilissegundos)
{
    // One byte is asked for and a time-out raises, so at(0) has a byte to read.
    return uchar(LeString(ATimeOutMilissegundos, 1, {}).at(0));
}

void TKvDeviceSerial::Limpar()
{
    if (!fsSerial->isOpen())
        return;
    fsSerial->clear(QSerialPort::AllDirections);
    fsSerial->waitForReadyRead(0);
    fsSerial->readAll();
}

void TKvDeviceSerial::AcharPortasSeriais(QStringList& lista, int UltimaPorta)
{
    GravaLog("AcharPortasSeriais(" + QByteArray::number(UltimaPorta) + ")");
    for (int i = 1; i <= UltimaPorta; ++i) {
        const QString nome = QStringLiteral("COM%1").arg(i);
        QSerialPort teste;
        teste.setPortName(NomeDispositivo(nome));
        const bool abriu = teste.open(QIODevice::ReadWrite);
        const auto erro = teste.error();
        teste.close();
        // A port that is missing, that the user may not open or that another program holds is left
        // out. A port that fails to open for some other reason is still listed.
        if (abriu || (erro != QSerialPort::DeviceNotFoundError && erro != QSerialPort::PermissionError &&
                      erro != QSerialPort::OpenError))
            lista << nome;
    }
}
