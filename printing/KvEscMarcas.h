#pragma once
// The brand command sets of the receipt printer. Each one states only what
// its printers do differently from the ESC/POS set (or, for the three older
// families, from the empty base); KvCriarClasseModelo picks the set of a model.
#include "printing/KvEscPosEpson.h"

#include <memory>

// Epson's older command set: no code page, drawer, status, barcode, QR or
// images.
class TKvEscEpsonP2 : public TKvPosPrinterClass {
public:
    explicit TKvEscEpsonP2(TKvPosPrinter* AOwner);
};

class TKvEscBematech : public TKvPosPrinterClass {
public:
    explicit TKvEscBematech(TKvPosPrinter* AOwner);

    QByteArray ComandoCodBarras(const QByteArray& ATag, const QByteArray& ACodigo) override;
    QByteArray ComandoQrCode(const QByteArray& ACodigo) override;
    QByteArray ComandoPaginaCodigo(TKvPosPaginaCodigo APagCodigo) override;
    QByteArray ComandoGaveta(int NumGaveta) override;
    QByteArray ComandoInicializa() override;
    void LerStatus(TKvPosPrinterStatus& AStatus) override;
    QString LerInfo() override;
    QByteArray ComandoImprimirImagemRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight) override;
    QByteArray ComandoLogo() override;
    QByteArray ComandoGravarLogoRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight) override;
    QByteArray ComandoApagarLogo() override;

protected:
    // The ESC/POS builders this family shares (barcodes without subsets,
    // column images, the older logo store).
    TKvEscPosEpson EscPos;
};

// Elgin (model ppEscVox): Bematech's set with its own drawer, QR and status.
class TKvEscElgin : public TKvEscBematech {
public:
    explicit TKvEscElgin(TKvPosPrinter* AOwner);

    QByteArray ComandoGaveta(int NumGaveta) override;
    QByteArray ComandoQrCode(const QByteArray& ACodigo) override;
    void LerStatus(TKvPosPrinterStatus& AStatus) override;
};

class TKvEscDaruma : public TKvPosPrinterClass {
public:
    explicit TKvEscDaruma(TKvPosPrinter* AOwner);

    bool FConfigurado = false;
    // The printer's own configuration block; flag '1' for the narrow models.
    static QByteArray MontarConfiguracao(char flag);

    QByteArray ComandoCodBarras(const QByteArray& ATag, const QByteArray& ACodigo) override;
    QByteArray ComandoQrCode(const QByteArray& ACodigo) override;
    QByteArray ComandoGaveta(int NumGaveta) override;
    QByteArray ComandoInicializa() override;
    void Configurar() override;
    void LerStatus(TKvPosPrinterStatus& AStatus) override;
    QString LerInfo() override;
    QByteArray ComandoLogo() override;
};

class TKvEscDiebold : public TKvEscPosEpson {
public:
    explicit TKvEscDiebold(TKvPosPrinter* AOwner);

    QByteArray ComandoCodBarras(const QByteArray& ATag, const QByteArray& ACodigo) override;
    QByteArray ComandoQrCode(const QByteArray& ACodigo) override;
    QByteArray ComandoLogo() override;
    QString LerInfo() override;
};

// Printers that only keep logo 1 (key codes 1, 0). Any other key makes
// "</logo>" print nothing: every DANFE without a logo of its own sends that
// tag with the default key codes, and the receipt must still come out.
class TKvEscPosLogoUnico : public TKvEscPosEpson {
public:
    using TKvEscPosEpson::TKvEscPosEpson;
    bool TraduzirTag(const QByteArray& ATag, QByteArray& TagTraduzida) override;
    void VerificarKeyCodes() override;

protected:
    virtual QString NomeKeyCodes() const { return ModeloStr; }
};

class TKvEscCustomPos : public TKvEscPosLogoUnico {
public:
    explicit TKvEscCustomPos(TKvPosPrinter* AOwner);

    QByteArray ComandoFonte(TKvPosTipoFonte TipoFonte, bool Ligar) override;
    QByteArray ComandoQrCode(const QByteArray& ACodigo) override;
    QByteArray ComandoConfiguraModoPagina() override { return {}; }
    QString LerInfo() override;
    QByteArray ComandoImprimirImagemRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight) override;
    QByteArray ComandoGravarLogoRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight) override;
    QByteArray ComandoApagarLogo() override;

protected:
    QString NomeKeyCodes() const override { return QStringLiteral("Custom"); }
};

class TKvEscPosStar : public TKvEscPosEpson {
public:
    explicit TKvEscPosStar(TKvPosPrinter* AOwner);

    QByteArray ComandoPaginaCodigo(TKvPosPaginaCodigo APagCodigo) override;
    QByteArray ComandoGaveta(int NumGaveta) override;
    void LerStatus(TKvPosPrinterStatus& AStatus) override;
    QString LerInfo() override;
    QByteArray ComandoImprimirImagemRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight) override;
};

class TKvEscZJiang : public TKvEscPosLogoUnico {
public:
    explicit TKvEscZJiang(TKvPosPrinter* AOwner);
    QByteArray ComandoQrCode(const QByteArray& ACodigo) override;
};

class TKvEscGPrinter : public TKvEscPosEpson {
public:
    explicit TKvEscGPrinter(TKvPosPrinter* AOwner);
};

class TKvEscDatecs : public TKvEscPosLogoUnico {
public:
    explicit TKvEscDatecs(TKvPosPrinter* AOwner);
    QByteArray ComandoQrCode(const QByteArray& ACodigo) override;
    QString LerInfo() override;
};

// The command set of a model; the text model (and any number outside the
// list) gets the empty base with one column ratio for every font.
// ppExterno has no own class: the caller supplies it.
std::unique_ptr<TKvPosPrinterClass> KvCriarClasseModelo(TKvPosPrinterModelo modelo, TKvPosPrinter* AOwner);
