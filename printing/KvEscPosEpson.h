/*
 * Gives the brand sets a full set of virtual commands to replace one by one, plus builders that
 * take their settings as arguments. Settings and font state come from the owning PosPrinter at
 * each call, so a changed setting takes effect in the next command.
 */
#pragma once
// The ESC/POS command set; most brand command sets descend from it.
#include "printing/KvPosPrinterClass.h"

// Serves as a base class and also as a member: TKvEscBematech descends from another class and
// holds one of these, so the builders it shares must stay public.
class TKvEscPosEpson : public TKvPosPrinterClass {
public:
    explicit TKvEscPosEpson(TKvPosPrinter* AOwner);

    QByteArray ComandoCodBarras(const QByteArray& ATag, const QByteArray& ACodigo) override;
    QByteArray ComandoQrCode(const QByteArray& ACodigo) override;
    QByteArray ComandoPaginaCodigo(TKvPosPaginaCodigo APagCodigo) override;
    QByteArray ComandoGaveta(int NumGaveta) override;
    QByteArray ComandoFonte(TKvPosTipoFonte TipoFonte, bool Ligar) override;
    QByteArray ComandoConfiguraModoPagina() override;
    QByteArray ComandoPosicionaModoPagina(QPoint APoint) override;
    QByteArray ComandoEjetarCheque() override;
    void LerStatus(TKvPosPrinterStatus& AStatus) override;
    QString LerInfo() override;
    QByteArray ComandoImprimirImagemRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight) override;
    QByteArray ComandoLogo() override;
    QByteArray ComandoGravarLogoRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight) override;
    QByteArray ComandoApagarLogo() override;
    // Throws when the logo key codes are not acceptable.
    virtual void VerificarKeyCodes();

    // Takes the barcode settings as arguments, so a caller may adjust them before the build
    // instead of using ConfigBarras as it stands.
    QByteArray MontarComandoCodBarras(const QByteArray& ATag, QByteArray ACodigo, bool MostrarCodigo,
                                      int LarguraLinha, int Altura);
    // For command sets without Code128 subsets: subset tags act as "<code128>".
    QByteArray MontarComandoCodBarrasSemSubtipo(const QByteArray& ATag, const QByteArray& ACodigo,
                                                bool MostrarCodigo, int LarguraLinha, int Altura);
    QByteArray MontarComandoImagemColunas(const QByteArray& RasterStr, int AWidth, bool PularLinha);
    // Accepts logo position 1 only and throws for any other.
    QByteArray MontarComandoGravarLogoLegado(const QByteArray& RasterStr, int AWidth, int AHeight);
    static uint8_t ConverterKeyCode(uint8_t k);

private:
    // Puts the graphics command header and the length before the body.
    QByteArray EnvelopeGrafico(const QByteArray& corpo) const;
    QByteArray montarCodBarras(const QByteArray& ATag, QByteArray ACodigo, bool MostrarCodigo, int LarguraLinha,
                               int Altura, bool comSubtipo);
    static void conferirRaster(const QByteArray& RasterStr, int AWidth, int AHeight);
};
