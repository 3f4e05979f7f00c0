/*
 * Declares a signing component that holds no key, only three callbacks and a block size. The owner
 * sets the key callbacks, then calls an operation, which invokes them on the same thread before it
 * returns. Results come back as byte arrays or through reference parameters, and failures throw
 * EKvEADException. The overloads for strings, lists and files lead to the same private methods as
 * the stream versions, so all obey the same rules.
 */
#pragma once
// EAD file signature: a text file's last line "EAD" + the hexadecimal RSA
// (PKCS#1 v1.5, MD5) signature of every byte before it. Also digests and
// signatures of texts, lists, streams and files, and RSA key conversions
// (PEM, PFX, OpenSSH line, the XML form with modulus and exponent).
// Keys are asked from the owner through the events on every operation and
// never kept.
#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>

// Carries the message twice: as UTF-8 for what(), and as a QString so that accented text reaches a
// Qt interface unchanged.
class EKvEADException : public std::runtime_error {
public:
    explicit EKvEADException(const QString& msg) : std::runtime_error(msg.toStdString()), FMessage(msg) {}
    // The reference is valid only while the exception object exists.
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// Each value needs a matching name in digestName. Being listed does not make a digest available;
// one that OpenSSL cannot supply raises when used.
enum class TKvEADDgst { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };
enum class TKvEADDgstOutput { outHexa, outBase64, outBinary };

using TKvEADGetChave = std::function<void(QByteArray& Chave)>;
using TKvEADOnProgress = std::function<void(qint64 Total, qint64 Done)>;

class TKvEAD : public QObject {
    Q_OBJECT
public:
    explicit TKvEAD(QObject* AOwner = nullptr);
    ~TKvEAD() override;

    int BufferSize() const { return FBufferSize; }
    // Values below 1024 are raised to it. A size of zero or less would leave feedBlocks unable to
    // read anything.
    void SetBufferSize(int v) { FBufferSize = v < 1024 ? 1024 : v; }
    // Must deliver an RSA private key as PEM; it is needed for signing and for
    // CalcularChavePublica.
    TKvEADGetChave OnGetChavePrivada;
    // May deliver a public PEM, a private PEM, whose public half is used, or the XML form.
    TKvEADGetChave OnGetChavePublica;
    // Optional. Receives the total and the bytes done so far, starting with zero before the first
    // read.
    TKvEADOnProgress OnProgress;
    QString OpenSSL_Version() const;

    // EAD record of files.
    QByteArray AssinarArquivoComEAD(const QString& NomeArquivo, bool RemoverEADSeExistir = false);
    QByteArray LeEADArquivo(const QString& NomeArquivo);
    // EADRemovido may be null when the caller does not need the removed record.
    void RemoveEADArquivo(const QString& NomeArquivo, QByteArray* EADRemovido = nullptr);
    bool VerificarEAD(const QByteArray& AString);
    bool VerificarEAD(const QByteArrayList& AStringList);
    // The VerificarEAD overloads return true or throw, so a failed check must be caught as an
    // exception.
    bool VerificarEAD(QIODevice& AStream, const QByteArray& EAD = QByteArray());
    bool VerificarEADArquivo(const QString& NomeArquivo);
    QByteArray CalcularEAD(const QByteArray& AString);
    QByteArray CalcularEAD(const QByteArrayList& AStringList);
    QByteArray CalcularEAD(QIODevice& AStream);
    QByteArray CalcularEADArquivo(const QString& NomeArquivo);

    // Digests and signatures.
    QByteArray CalcularHash(const QByteArray& AString, TKvEADDgst Digest = TKvEADDgst::dgstMD5,
                            TKvEADDgstOutput Saida = TKvEADDgstOutput::outHexa);
    QByteArray CalcularHash(const QByteArrayList& AStringList, TKvEADDgst Digest = TKvEADDgst::dgstMD5,
                            TKvEADDgstOutput Saida = TKvEADDgstOutput::outHexa);
    QByteArray CalcularHash(QIODevice& AStream, TKvEADDgst Digest = TKvEADDgst::dgstMD5,
                            TKvEADDgstOutput Saida = TKvEADDgstOutput::outHexa);
    QByteArray CalcularHashArquivo(const QString& NomeArquivo, TKvEADDgst Digest = TKvEADDgst::dgstMD5,
                                   TKvEADDgstOutput Saida = TKvEADDgstOutput::outHexa);
    QByteArray CalcularAssinatura(const QByteArray& AString, TKvEADDgst Digest = TKvEADDgst::dgstMD5,
                                  TKvEADDgstOutput Saida = TKvEADDgstOutput::outHexa);
    QByteArray CalcularAssinatura(const QByteArrayList& AStringList, TKvEADDgst Digest = TKvEADDgst::dgstMD5,
                                  TKvEADDgstOutput Saida = TKvEADDgstOutput::outHexa);
    QByteArray CalcularAssinatura(QIODevice& AStream, TKvEADDgst Digest = TKvEADDgst::dgstMD5,
                                  TKvEADDgstOutput Saida = TKvEADDgstOutput::outHexa);
    QByteArray CalcularAssinaturaArquivo(const QString& NomeArquivo, TKvEADDgst Digest = TKvEADDgst::dgstMD5,
                                         TKvEADDgstOutput Saida = TKvEADDgstOutput::outHexa);
    // Returns false on a mismatch and expects raw signature bytes, although CalcularAssinatura
    // gives hexadecimal by default.
    bool VerificarAssinatura(const QByteArray& AString, const QByteArray& Assinatura,
                             TKvEADDgst Digest = TKvEADDgst::dgstMD5);
    bool VerificarAssinatura(const QByteArrayList& AStringList, const QByteArray& Assinatura,
                             TKvEADDgst Digest = TKvEADDgst::dgstMD5);
    bool VerificarAssinatura(QIODevice& AStream, const QByteArray& Assinatura,
                             TKvEADDgst Digest = TKvEADDgst::dgstMD5);
    QByteArray MD5FromFile(const QString& NomeArquivo);
    QByteArray MD5FromString(const QByteArray& AString);

    // Keys.
    void GerarChaves(QByteArray& AChavePublica, QByteArray& AChavePrivada);
    // The private key comes first here but second in GerarChaves. Both parameters have the same
    // type, so swapped arguments would still compile.
    void LerChavesArquivoPFX(const QString& NomeArquivo, const QByteArray& Senha,
                             QByteArray& AChavePrivada, QByteArray& AChavePublica);
    void LerChavesPFX(const QByteArray& PFXData, const QByteArray& Senha,
                      QByteArray& AChavePrivada, QByteArray& AChavePublica);
    void LerChavesPFX(QIODevice& PFXStream, const QByteArray& Senha,
                      QByteArray& AChavePrivada, QByteArray& AChavePublica);
    void CalcularChavePublica(QByteArray& AChavePublica);
    void CalcularModuloeExpoente(QByteArray& Modulo, QByteArray& Expoente);
    void ConverteChavePublicaParaOpenSSH(QByteArray& Resultado);
    void ConverterChavePublicaDeOpenSSH(const QByteArray& ChaveOpenSSH, QByteArray& Resultado);
    void ConverteXMLeECFcParaOpenSSL(const QString& ArquivoXML, QByteArray& Resultado);
    bool GerarXMLeECFc(const QString& NomeSH, const QString& PathArquivo);
    QByteArray GerarXMLeECFc(const QString& NomeSH);

private:
    // Only declared here, which keeps the OpenSSL types out of this header.
    struct Key;
    enum class KeyKind { Private, Public };
    Key LoadKey(KeyKind kind);
    QByteArray DoDigest(QIODevice& stream, TKvEADDgst dgst, TKvEADDgstOutput out, bool sign);
    // length may be smaller than the stream, which keeps a record at its end out of the check.
    bool Verify(QIODevice& stream, qint64 length, const QByteArray& signature, TKvEADDgst dgst, bool eadRecord);
    QByteArray LeEAD(QIODevice& stream);

    // Bytes read per block, and so also the step between two progress reports.
    int FBufferSize = 32768;
};
