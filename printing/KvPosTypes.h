/*
 * Gives the printing code its common vocabulary. Errors derive from one base that carries the
 * operator's message, so a single catch of the base covers printer, image and device failures.
 * States and font styles are enumerations packed into bit sets, which makes the position of a
 * member its bit number. The setting records are plain values with defaults; only the QR code
 * record corrects what it is given.
 */
#pragma once
// Shared types of the receipt-printer component: models, status and font
// sets, code pages, setting records and the error classes.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

// Base of the printing errors; the message is Portuguese text for the operator.
class EKvPrinterError : public std::runtime_error {
public:
    // The text is kept twice: as UTF-8 for what() and as the original QString for mensagem().
    explicit EKvPrinterError(const QString& msg)
        : std::runtime_error(msg.toStdString()), mensagem_(msg) {}
    const QString& mensagem() const { return mensagem_; }
    // Virtual, so a handler that caught the base by reference still gets the name of the concrete
    // error.
    virtual QString className() const { return QStringLiteral("Exception"); }

private:
    QString mensagem_;
};

// Errors of the receipt printer.
class EPosPrinterException : public EKvPrinterError {
public:
    using EKvPrinterError::EKvPrinterError;
    QString className() const override { return QStringLiteral("EPosPrinterException"); }
};

// Errors of the image conversions.
class EKvImage : public EKvPrinterError {
public:
    using EKvPrinterError::EKvPrinterError;
    QString className() const override { return QStringLiteral("EKvImage"); }
};

// Errors of the device layer (opening, writing, reading ports).
class EKvDeviceError : public EKvPrinterError {
public:
    using EKvPrinterError::EKvPrinterError;
    QString className() const override { return QStringLiteral("EKvDeviceError"); }
};

// A read that did not complete in time.
class EKvDeviceTimeout : public EKvDeviceError {
public:
    using EKvDeviceError::EKvDeviceError;
    QString className() const override { return QStringLiteral("EKvDeviceTimeout"); }
};

// A small set of enumeration members, one bit per ordinal.
template <typename E>
class KvSet {
public:
    constexpr KvSet() = default;
    constexpr KvSet(std::initializer_list<E> items) {
        for (E e : items) bits_ |= bit(e);
    }
    // True for a single member; use bits() or == to compare whole sets.
    constexpr bool contains(E e) const { return (bits_ & bit(e)) != 0; }
    constexpr void add(E e) { bits_ |= bit(e); }
    constexpr void remove(E e) { bits_ &= ~bit(e); }
    constexpr void toggle(E e) { bits_ ^= bit(e); }
    constexpr void set(E e, bool on) { on ? add(e) : remove(e); }
    constexpr bool isEmpty() const { return bits_ == 0; }
    constexpr uint32_t bits() const { return bits_; }
    constexpr bool operator==(const KvSet& o) const = default;

private:
    // The ordinal must be from 0 to 31, as a wider shift is undefined. Example: stSemPapel has
    // ordinal 3, so its bit is 8, and a set of stErro and stSemPapel has the value 9.
    static constexpr uint32_t bit(E e) { return uint32_t(1) << static_cast<int>(e); }
    uint32_t bits_ = 0;
};

enum TKvPosPrinterModelo {
    ppTexto, ppEscPosEpson, ppEscBematech, ppEscDaruma, ppEscVox, ppEscDiebold, ppEscEpsonP2,
    ppCustomPos, ppEscPosStar, ppEscZJiang, ppEscGPrinter, ppEscDatecs, ppEscSunmi, ppExterno
};
QString nomeModelo(TKvPosPrinterModelo m);

// Used as bit numbers in TKvPosPrinterStatus; stBOF, the last, is bit 13.
enum TKvPosTipoStatus {
    stErro, stApenasEscrita, stPoucoPapel, stSemPapel, stGavetaAberta, stImprimindo, stOffLine,
    stTampaAberta, stErroLeitura, stSlip, stMICR, stAguardandoSlip, stTOF, stBOF
};
using TKvPosPrinterStatus = KvSet<TKvPosTipoStatus>;
QString nomeStatus(TKvPosTipoStatus s);

enum TKvPosPaginaCodigo { pcNone, pc437, pc850, pc852, pc860, pcUTF8, pc1252 };

enum TKvPosTipoFonte {
    ftNormal, ftCondensado, ftExpandido, ftNegrito, ftSublinhado, ftInvertido, ftItalico, ftFonteB,
    ftAlturaDupla
};
using TKvPosFonte = KvSet<TKvPosTipoFonte>;

enum TKvPosTipoAlinhamento { alEsquerda, alCentro, alDireita };
enum TKvPosDirecao { dirEsquerdaParaDireita, dirTopoParaBaixo, dirDireitaParaEsquerda, dirBaixoParaTopo };
enum TKvPosTipoCorte { ctTotal, ctParcial };

class TKvConfigQRCode {
public:
    int Tipo() const { return tipo_; }
    int LarguraModulo() const { return largura_; }
    int ErrorLevel() const { return error_; }
    // Out-of-range values are moved to the nearest limit and raise no error: 0 gives type 1 and 7
    // gives type 2.
    void setTipo(int v) { tipo_ = v <= 1 ? 1 : 2; }
    // Clamped to 1 to 16, so 0 becomes 1 and 20 becomes 16.
    void setLarguraModulo(int v) { largura_ = v < 1 ? 1 : (v > 16 ? 16 : v); }
    void setErrorLevel(int v) { error_ = v < 0 ? 0 : (v > 3 ? 3 : v); }

private:
    int tipo_ = 2;
    int largura_ = 4;
    int error_ = 0;
};

struct TKvConfigLogo {
    uint8_t KeyCode1 = 32;
    uint8_t KeyCode2 = 32;
    uint8_t FatorX = 1;
    uint8_t FatorY = 1;
    bool IgnorarLogo = false;
};

// The times are single bytes, so a larger number wraps on assignment: 300 would be stored as 44.
struct TKvConfigGaveta {
    uint8_t TempoON = 50;
    uint8_t TempoOFF = 200;
    bool SinalInvertido = false;
};

// Region of the page mode; the help of the mp tags gives these measures in pixels.
struct TKvConfigModoPagina {
    int Largura = 0;
    int Altura = 0;
    int Esquerda = 0;
    int Topo = 0;
    TKvPosDirecao Direcao = dirEsquerdaParaDireita;
    uint8_t EspacoEntreLinhas = 0;
};

struct TKvECFConfigBarras {
    bool MostrarCodigo = false;
    int LarguraLinha = 0;
    int Altura = 0;
    int Margem = 0;
};
