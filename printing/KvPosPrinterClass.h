#pragma once
// Command classes of the receipt printer: the base (also the plain-text
// model, with no commands) gives the bytes of every tag and operation; each
// printer family overrides what its command set does differently.
#include "printing/KvPosTypes.h"

#include <QByteArray>
#include <QPoint>
#include <QStringList>

class TKvPosPrinter;

struct TKvPosComandos {
    QByteArray Beep, AlinhadoCentro, AlinhadoDireita, AlinhadoEsquerda, CorteParcial, DesligaAlturaDupla,
        DesligaInvertido, DesligaModoPagina, EspacoEntreLinhasPadrao, ImprimePagina, LigaAlturaDupla,
        LigaInvertido, FonteNormal, LigaCondensado, CorteTotal, EspacoEntreLinhas, LigaExpandido,
        DesligaCondensado, DesligaExpandido, DesligaItalico, DesligaNegrito, DesligaSublinhado, FonteA, FonteB,
        LigaItalico, LigaModoPagina, LigaNegrito, LigaSublinhado, PuloDeLinha, PuloDePagina, Zera;
    TKvPosComandos() { Clear(); }
    void Clear();
};

struct TKvPosRazaoColunaFonte {
    double Condensada = 0.75;
    double Expandida = 2.0;
};

class TKvPosPrinterClass {
public:
    explicit TKvPosPrinterClass(TKvPosPrinter* AOwner);
    virtual ~TKvPosPrinterClass() = default;
    TKvPosPrinterClass(const TKvPosPrinterClass&) = delete;
    TKvPosPrinterClass& operator=(const TKvPosPrinterClass&) = delete;

    TKvPosComandos Cmd;
    TKvPosRazaoColunaFonte RazaoColunaFonte;
    QStringList TagsNaoSuportadas;
    QStringList Info;
    QString ModeloStr = QStringLiteral("Texto");
    TKvPosPrinter* PosPrinter;

    virtual void AntesDecodificar(QByteArray&) {}
    virtual void AdicionarBlocoResposta(const QByteArray&) {}
    virtual void DepoisDecodificar(QByteArray&) {}
    virtual bool TraduzirTag(const QByteArray&, QByteArray&) { return false; }
    virtual bool TraduzirTagBloco(const QByteArray&, const QByteArray&, QByteArray&) { return false; }
    virtual QByteArray ComandoCodBarras(const QByteArray& ATag, const QByteArray& ACodigo);
    virtual QByteArray ComandoQrCode(const QByteArray& ACodigo);
    virtual QByteArray ComandoEspacoEntreLinhas(uint8_t Espacos);
    virtual QByteArray ComandoPaginaCodigo(TKvPosPaginaCodigo) { return {}; }
    virtual QByteArray ComandoGaveta(int) { return {}; }
    virtual QByteArray ComandoInicializa();
    virtual QByteArray ComandoPuloLinhas(int NLinhas);
    virtual QByteArray ComandoFonte(TKvPosTipoFonte TipoFonte, bool Ligar);
    virtual QByteArray ComandoConfiguraModoPagina() { return {}; }
    virtual QByteArray ComandoPosicionaModoPagina(QPoint) { return {}; }
    virtual QByteArray ComandoCarregaCheque(bool, int) { return {}; }
    virtual QByteArray ComandoEjetarCheque() { return {}; }
    virtual void Configurar() {}
    virtual void LerStatus(TKvPosPrinterStatus&) {}
    virtual QString LerInfo() { return {}; }
    virtual QByteArray ComandoLerCMC7(int) { return {}; }
    virtual QString LeituraCheque() { return {}; }
    virtual QByteArray ComandoImprimirImagemRasterStr(const QByteArray&, int, int) { return {}; }
    virtual QByteArray ComandoLogo() { return {}; }
    virtual QByteArray ComandoGravarLogoRasterStr(const QByteArray&, int, int) { return {}; }
    virtual QByteArray ComandoApagarLogo() { return {}; }

    QByteArray ComandoImprimirImagemArquivo(const QString& ArquivoBMP);
    QByteArray ComandoGravarLogoArquivo(const QString& ArquivoBMP);
    QByteArray ComandoImprimirImagemStream(const QByteArray& ABMPStream);
    QByteArray ComandoGravarLogoStream(const QByteArray& ABMPStream);
    void ArquivoImagemToRasterStr(const QString& ArquivoImagem, int& AWidth, int& AHeight, QByteArray& ARasterStr);

    void AdicionarInfo(const QString& Name, const QString& valor);
    void AdicionarInfo(const QString& Name, bool valor) { AdicionarInfo(Name, valor ? QStringLiteral("1") : QStringLiteral("0")); }
};

// Little-endian helpers shared by the command sets (coordinates and settings).
QByteArray KvLE16(int v);
QByteArray KvLE32(qint64 v);

// The one writer of the length and size fields of length-prefixed commands
// (QR data, barcodes, images, logos): little-endian in 'bytes' bytes. A value
// the field cannot hold raises instead of wrapping; a wrapped length would
// make the printer run the rest of the data as commands.
QByteArray KvCampoTamanho(qint64 valor, int bytes);

// QR data as a printer's symbol store takes it: control bytes dropped, and
// refused (EPosPrinterException) when longer than the symbol of that model
// (1 or 2) and error level (0..3) can hold.
QByteArray KvDadosQrCode(const QByteArray& dados, int modelo, int errorLevel);
// The most bytes of that data the symbol holds (its densest mode decides).
int KvCapacidadeQrCode(const QByteArray& dados, int modelo, int errorLevel);
