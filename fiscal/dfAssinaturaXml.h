#pragma once
// The XML-DSig signature of NF-e documents as the tax authority lays it out:
// one Signature group beside the signed element (its Reference points to the
// element's Id), inclusive canonical XML 1.0 without comments, the
// enveloped-signature transform, RSA with SHA-1 or SHA-256 and the signer's
// certificate in KeyInfo. Checking it proves that the signed element was not
// changed since the holder of that certificate signed it; it says nothing
// about who the holder is.
#include <QByteArray>
#include <QString>

namespace kv {

enum class TDigestAssinatura { Sha1, Sha256 };

struct TVerificacaoAssinatura {
    bool Valida = false;
    QString Campo;    // the element that failed ("Signature", "Reference", "DigestValue", ...)
    QString Mensagem; // what failed, for the operator
};

// Inclusive canonical XML 1.0 (without comments) of the element whose
// attribute Id is `id`, or of the document element when `id` is empty, with
// the signature groups under it left out (the enveloped-signature transform),
// in UTF-8. False with `erro` filled when the text is not well-formed XML,
// holds a document type declaration, or the Id is missing or not unique.
bool CanonicalizarXml(const QString& xml, const QString& id, QByteArray& saida, QString* erro = nullptr);

// Checks the signature group of the element whose Id is `id`: the group must
// be the only one beside (or inside) that element, reference exactly "#id",
// use only the algorithms above, carry a digest equal to the one computed
// over the canonical element, and a signature value over its canonical
// SignedInfo that the RSA key of its X509Certificate verifies.
TVerificacaoAssinatura VerificarAssinaturaXml(const QString& xml, const QString& id);

// Signs the element whose Id is `id` and appends the signature group as the
// last child of that element's parent (where NF-e, NFC-e, events and voiding
// requests carry it). The key and the certificate are PEM texts. Raises
// std::runtime_error when the document, the Id, the key or the certificate
// is unusable.
QString AssinarXml(const QString& xml, const QString& id, const QByteArray& chavePrivadaPem,
                   const QByteArray& certificadoPem, TDigestAssinatura digest = TDigestAssinatura::Sha1);

} // namespace kv
