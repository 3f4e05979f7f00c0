/*
 * Canonicalises, verifies and signs XML with enveloped RSA signatures, using Qt to parse and
 * OpenSSL for the cryptography. The three public functions share one path: the text is parsed into
 * a small tree, the element is found by its Id, and the tree is rendered as canonical UTF-8 bytes.
 * Verification recomputes the digest of the element first and then checks the signature over
 * SignedInfo, returning the first check that fails. Signing inserts a group with an empty
 * SignatureValue, parses the result again, signs SignedInfo as it stands there and fills in the
 * value. Verification reports failures in its result, whereas signing throws.
 */
#include "fiscal/dfAssinaturaXml.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QXmlStreamReader>
#include <algorithm>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <vector>

namespace kv {

namespace {

// The identifiers built from this one need it initialised first. Within one source file
// initialisation follows the order of definition, so it has to stay above them.
const QString kAssXmlDsig = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
const QString kAssXmlNsXml = QStringLiteral("http://www.w3.org/XML/1998/namespace");
const QString kAssXmlC14n = QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
const QString kAssXmlEnveloped = kAssXmlDsig + QStringLiteral("enveloped-signature");
const QString kAssXmlRsaSha1 = kAssXmlDsig + QStringLiteral("rsa-sha1");
const QString kAssXmlRsaSha256 = QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
const QString kAssXmlSha1 = kAssXmlDsig + QStringLiteral("sha1");
const QString kAssXmlSha256 = QStringLiteral("http://www.w3.org/2001/04/xmlenc#sha256");

// A document held as a small tree: only what canonical XML renders.
struct AssXmlNo {
    // Comments have no kind of their own because this form of canonical XML leaves them out.
    enum class Tipo { Elemento, Texto, Instrucao };
    struct Atributo {
        // nome keeps the name as written, for output; local and ns serve for lookup and sorting.
        // An attribute without a prefix has an empty ns, even under a default namespace.
        QString nome, local, ns, valor;
    };
    Tipo tipo = Tipo::Elemento;
    QString nome; // qualified element name, or the instruction's target
    QString local, ns;
    QList<QPair<QString, QString>> declaracoes; // (prefix, namespace) declared on the element
    QList<Atributo> atributos;
    QString texto; // character data, or the instruction's data
    // Non-owning link upwards; ownership runs down through filhos. Nodes sit behind unique_ptr, so
    // growing a child list never moves them and these pointers stay valid while the root lives.
    AssXmlNo* pai = nullptr;
    std::vector<std::unique_ptr<AssXmlNo>> filhos;
    // Counted in characters of the parsed string, not bytes. It stays -1 until the end tag is
    // read, and AssinarXml uses it to find where to insert.
    qint64 fim = -1; // offset just after the element's end tag

    bool ehElemento(const QString& n, const QString& l) const
    {
        return tipo == Tipo::Elemento && ns == n && local == l;
    }
    // Considers attributes without a namespace only. A missing attribute and an empty one compare
    // equal for the caller, since both give an empty string.
    QString atributo(const QString& l) const
    {
        for (const Atributo& a : atributos)
            if (a.ns.isEmpty() && a.local == l)
                return a.valor;
        return {};
    }
    std::vector<const AssXmlNo*> filhosDsig(const QString& l) const
    {
        std::vector<const AssXmlNo*> r;
        for (const auto& f : filhos)
            if (f->ehElemento(kAssXmlDsig, l))
                r.push_back(f.get());
        return r;
    }
    // Null means none or more than one. Callers therefore refuse a duplicated SignedInfo or
    // Reference just as they refuse an absent one, and no choice between two candidates is ever
    // made.
    const AssXmlNo* filhoDsig(const QString& l) const
    {
        const auto r = filhosDsig(l);
        return r.size() == 1 ? r.front() : nullptr;
    }
    // Gathers text at any depth in document order and skips instructions, so a value split by a
    // nested element or an instruction comes out joined.
    QString textoTodo() const
    {
        QString r;
        for (const auto& f : filhos)
            r += f->tipo == Tipo::Texto ? f->texto : f->tipo == Tipo::Elemento ? f->textoTodo() : QString();
        return r;
    }
};

// Builds the tree in one pass, with atual as the innermost open element. Returns null with erro
// set on malformed, empty or refused input; on success the caller owns the root, and the raw node
// pointers taken from it die with it.
std::unique_ptr<AssXmlNo> assXmlLer(const QString& xml, QString& erro)
{
    QXmlStreamReader r(xml);
    r.setNamespaceProcessing(true);
    std::unique_ptr<AssXmlNo> raiz;
    AssXmlNo* atual = nullptr;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // NF-e documents never carry one; entity tricks stay out.
            erro = QStringLiteral("declaração de tipo de documento não é aceita");
            return nullptr;
        case QXmlStreamReader::StartElement: {
            auto no = std::make_unique<AssXmlNo>();
            no->nome = r.qualifiedName().toString();
            no->local = r.name().toString();
            no->ns = r.namespaceUri().toString();
            for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
                no->declaracoes.append({d.prefix().toString(), d.namespaceUri().toString()});
            for (const QXmlStreamAttribute& a : r.attributes()) {
                const QString q = a.qualifiedName().toString();
                // Declarations are already held in declaracoes. Keeping them among the attributes
                // as well would render them twice in the canonical form.
                if (q == u"xmlns" || q.startsWith(QStringLiteral("xmlns:")))
                    continue;
                no->atributos.append({q, a.name().toString(), a.namespaceUri().toString(), a.value().toString()});
            }
            // Taken before the move below, which leaves no empty; the node itself keeps its
            // address.
            AssXmlNo* p = no.get();
            if (atual) {
                no->pai = atual;
                atual->filhos.push_back(std::move(no));
            } else {
                raiz = std::move(no);
            }
            atual = p;
            break;
        }
        case QXmlStreamReader::EndElement:
            if (atual) {
                // The offset has to be stored before climbing to the parent, otherwise it would
                // land on the wrong element.
                atual->fim = r.characterOffset();
                atual = atual->pai;
            }
            break;
        case QXmlStreamReader::Characters:
            if (atual) {
                // The reader may deliver one run of text in several pieces, for instance around a
                // CDATA section or a comment. Joining them gives one text node: "a", a comment and
                // "b" become "ab".
                if (!atual->filhos.empty() && atual->filhos.back()->tipo == AssXmlNo::Tipo::Texto) {
                    atual->filhos.back()->texto += r.text();
                } else {
                    auto t = std::make_unique<AssXmlNo>();
                    t->tipo = AssXmlNo::Tipo::Texto;
                    t->texto = r.text().toString();
                    t->pai = atual;
                    atual->filhos.push_back(std::move(t));
                }
            }
            break;
        case QXmlStreamReader::ProcessingInstruction:
            // Instructions outside the root element are dropped, as no element is open there; the
            // ones inside are kept because the canonical form prints them.
            if (atual) {
                auto t = std::make_unique<AssXmlNo>();
                t->tipo = AssXmlNo::Tipo::Instrucao;
                t->nome = r.processingInstructionTarget().toString();
                t->texto = r.processingInstructionData().toString();
                t->pai = atual;
                atual->filhos.push_back(std::move(t));
            }
            break;
        default: // comments, the declaration, the document's own start and end
            break;
        }
    }
    // Input that ends too early also arrives here as a reader error, so a half-built tree is never
    // returned.
    if (r.hasError() || !raiz) {
        erro = r.hasError() ? r.errorString() : QStringLiteral("documento vazio");
        return nullptr;
    }
    return raiz;
}

// Walks the whole subtree and does not stop at the first match, which lets the caller tell a
// unique Id from a repeated one.
void assXmlBuscarId(const AssXmlNo& n, const QString& id, std::vector<const AssXmlNo*>& achados)
{
    if (n.tipo != AssXmlNo::Tipo::Elemento)
        return;
    if (n.atributo(QStringLiteral("Id")) == id)
        achados.push_back(&n);
    for (const auto& f : n.filhos)
        assXmlBuscarId(*f, id, achados);
}

// An empty id selects the root. That case must come before the search, because atributo() gives an
// empty string for a missing Id and an empty id would match each element lacking one. A repeated
// Id is an error, since the reference would be ambiguous.
const AssXmlNo* assXmlElemento(const AssXmlNo& raiz, const QString& id, QString& erro)
{
    if (id.isEmpty())
        return &raiz;
    std::vector<const AssXmlNo*> achados;
    assXmlBuscarId(raiz, id, achados);
    if (achados.size() == 1)
        return achados.front();
    erro = achados.empty() ? QStringLiteral("elemento %1 não encontrado").arg(id)
                           : QStringLiteral("mais de um elemento com Id %1").arg(id);
    return nullptr;
}

// Escapes character data by the canonical rules: quotes, tabs and line feeds stay as they are. A
// carriage return needs a character reference, because a literal one would be turned into a line
// feed by the next parser and change the digest.
QString assXmlEscaparTexto(const QString& t)
{
    QString r;
    r.reserve(t.size());
    for (const QChar c : t) {
        switch (c.unicode()) {
        case '&': r += QStringLiteral("&amp;"); break;
        case '<': r += QStringLiteral("&lt;"); break;
        case '>': r += QStringLiteral("&gt;"); break;
        case '\r': r += QStringLiteral("&#xD;"); break;
        default: r += c;
        }
    }
    return r;
}

// Differs from the text version: the double quote is escaped as the delimiter and the greater-than
// sign is left alone. Tab, line feed and carriage return become references because parsers
// normalise the literal characters to spaces in attribute values.
QString assXmlEscaparAtributo(const QString& t)
{
    QString r;
    r.reserve(t.size());
    for (const QChar c : t) {
        switch (c.unicode()) {
        case '&': r += QStringLiteral("&amp;"); break;
        case '<': r += QStringLiteral("&lt;"); break;
        case '"': r += QStringLiteral("&quot;"); break;
        case '\t': r += QStringLiteral("&#x9;"); break;
        case '\n': r += QStringLiteral("&#xA;"); break;
        case '\r': r += QStringLiteral("&#xD;"); break;
        default: r += c;
        }
    }
    return r;
}

using AssXmlEscopo = QMap<QString, QString>; // prefix ("" for the default) -> namespace

// Renders one node and its subtree. escopoPai holds the namespaces in force at the parent,
// renderizado those the output has already written. Both are passed as unchanged references and
// copied per element, so what one sibling declares cannot leak into the next. apice is true only
// for the element where rendering starts.
void assXmlCanonico(const AssXmlNo& n, const AssXmlEscopo& escopoPai, const AssXmlEscopo& renderizado,
                    const AssXmlNo* excluido, bool apice, QString& out)
{
    // Skips the node with its subtree, but the text before and after it still counts towards the
    // output.
    if (&n == excluido)
        return;
    if (n.tipo == AssXmlNo::Tipo::Texto) {
        out += assXmlEscaparTexto(n.texto);
        return;
    }
    if (n.tipo == AssXmlNo::Tipo::Instrucao) {
        out += QStringLiteral("<?") + n.nome;
        if (!n.texto.isEmpty())
            out += u' ' + n.texto;
        out += QStringLiteral("?>");
        return;
    }
    AssXmlEscopo escopo = escopoPai;
    for (const auto& d : n.declaracoes)
        escopo[d.first] = d.second;

    // Namespace nodes the output has not rendered yet with the same value;
    // QMap keeps them sorted by prefix, the default one first.
    AssXmlEscopo renderizar = renderizado;
    QString decl;
    for (auto it = escopo.cbegin(); it != escopo.cend(); ++it) {
        if (it.key() == u"xml")
            continue;
        // A prefix not yet rendered reads as an empty string. An empty default namespace is thus
        // written only when a non-empty one was rendered above it, where it is needed to cancel
        // that one.
        const QString antes = renderizado.value(it.key());
        if (antes == it.value())
            continue;
        if (it.key().isEmpty())
            decl += QStringLiteral(" xmlns=\"%1\"").arg(assXmlEscaparAtributo(it.value()));
        else if (!it.value().isEmpty())
            decl += QStringLiteral(" xmlns:%1=\"%2\"").arg(it.key(), assXmlEscaparAtributo(it.value()));
        // Recorded so descendants do not repeat it. If the apex writes default namespace N, a
        // child still in N writes nothing, while a child that switches to M writes M.
        renderizar[it.key()] = it.value();
    }

    QList<AssXmlNo::Atributo> atributos = n.atributos;
    if (apice) {
        // The apex of a subset inherits the xml:* attributes in scope.
        for (const AssXmlNo* a = n.pai; a; a = a->pai)
            for (const auto& x : a->atributos)
                if (x.ns == kAssXmlNsXml
                    && std::none_of(atributos.cbegin(), atributos.cend(), [&](const AssXmlNo::Atributo& y) {
                           // The walk goes from the nearest ancestor outwards, and a name already
                           // present blocks later ones, so the closest xml:lang wins over one
                           // further up.
                           return y.ns == kAssXmlNsXml && y.local == x.local;
                       }))
                    atributos.append(x);
    }
    // Sorts by namespace first and local name second, as the canonical form demands. Attributes
    // without a namespace come first: b, x:a and a are written as a, b, x:a. The source order must
    // not influence the digest.
    std::sort(atributos.begin(), atributos.end(), [](const AssXmlNo::Atributo& a, const AssXmlNo::Atributo& b) {
        return a.ns != b.ns ? a.ns < b.ns : a.local < b.local;
    });

    out += u'<' + n.nome + decl;
    for (const auto& a : atributos)
        out += QStringLiteral(" %1=\"%2\"").arg(a.nome, assXmlEscaparAtributo(a.valor));
    out += u'>';
    for (const auto& f : n.filhos)
        assXmlCanonico(*f, escopo, renderizar, excluido, false, out);
    // Written even for an element without children, since canonical XML has no short form for
    // empty elements.
    out += QStringLiteral("</") + n.nome + u'>';
}

// Renders an element as it reads at its place in the document, so the same fragment under other
// ancestor declarations can yield different bytes.
QByteArray assXmlCanonicoDe(const AssXmlNo& n, const AssXmlNo* excluido)
{
    // Everything declared above the apex is in its scope.
    std::vector<const AssXmlNo*> acima;
    for (const AssXmlNo* a = n.pai; a; a = a->pai)
        acima.push_back(a);
    AssXmlEscopo escopo;
    // Goes from the outermost ancestor inwards, so a nearer declaration of the same prefix
    // overwrites a farther one.
    for (auto it = acima.rbegin(); it != acima.rend(); ++it)
        for (const auto& d : (*it)->declaracoes)
            escopo[d.first] = d.second;
    QString out;
    // Starting with nothing rendered makes the apex write out the inherited namespaces, even those
    // declared only on its ancestors.
    assXmlCanonico(n, escopo, {}, excluido, true, out);
    return out.toUtf8();
}

const EVP_MD* assXmlMd(TDigestAssinatura d)
{
    return d == TDigestAssinatura::Sha256 ? EVP_sha256() : EVP_sha1();
}

// An empty result signals that OpenSSL failed; a real digest always has bytes.
QByteArray assXmlResumo(const QByteArray& dados, const EVP_MD* md)
{
    unsigned char r[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(dados.constData(), size_t(dados.size()), r, &n, md, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(r), int(n));
}

// Whitespace is removed first because base64 inside XML is often wrapped over lines. Any other
// foreign character aborts the decoding, an empty value counts as failure, and saida is written
// only on success.
bool assXmlBase64(const QString& texto, QByteArray& saida)
{
    QByteArray limpo;
    for (const QChar c : texto)
        if (!c.isSpace())
            limpo += char(c.toLatin1());
    auto r = QByteArray::fromBase64Encoding(limpo, QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.isEmpty())
        return false;
    saida = r.decoded;
    return true;
}

struct AssXmlPkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct AssXmlX509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct AssXmlBioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct AssXmlMdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// Fills in just the field and the message; Valida keeps its default, and only the end of
// VerificarAssinaturaXml sets it to true.
TVerificacaoAssinatura assXmlFalha(const QString& campo, const QString& msg)
{
    TVerificacaoAssinatura v;
    v.Campo = campo;
    v.Mensagem = msg;
    return v;
}

} // namespace

// saida is written only on success. erro may be null when the caller does not want the reason.
bool CanonicalizarXml(const QString& xml, const QString& id, QByteArray& saida, QString* erro)
{
    QString e;
    const auto raiz = assXmlLer(xml, e);
    // When parsing failed, e already holds the parser's message and the lookup is skipped, so a
    // single test covers both failures.
    const AssXmlNo* alvo = raiz ? assXmlElemento(*raiz, id, e) : nullptr;
    if (!alvo) {
        if (erro)
            *erro = e;
        return false;
    }
    // Enveloped signatures inside the element are not part of what they sign.
    std::vector<const AssXmlNo*> assinaturas;
    for (const auto& f : alvo->filhos)
        if (f->ehElemento(kAssXmlDsig, QStringLiteral("Signature")))
            assinaturas.push_back(f.get());
    saida = assXmlCanonicoDe(*alvo, assinaturas.size() == 1 ? assinaturas.front() : nullptr);
    return true;
}

// Checks run from structure to algorithms, digest and finally signature, and Campo names the
// element at which they stopped. The public key comes from the certificate carried in the
// signature group itself.
TVerificacaoAssinatura VerificarAssinaturaXml(const QString& xml, const QString& id)
{
    QString erro;
    const auto raiz = assXmlLer(xml, erro);
    if (!raiz)
        return assXmlFalha(QStringLiteral("XML"), QStringLiteral("XML inválido: %1").arg(erro));
    const AssXmlNo* alvo = assXmlElemento(*raiz, id, erro);
    if (!alvo)
        return assXmlFalha(QStringLiteral("Id"), erro);

    // The group may sit inside the signed element or beside it under the same parent. Both places
    // are counted together, so one inside plus one beside makes two and is refused.
    std::vector<const AssXmlNo*> grupos = alvo->filhosDsig(QStringLiteral("Signature"));
    if (alvo->pai)
        for (const AssXmlNo* s : alvo->pai->filhosDsig(QStringLiteral("Signature")))
            grupos.push_back(s);
    if (grupos.size() != 1)
        return assXmlFalha(QStringLiteral("Signature"), grupos.empty() ? QStringLiteral("documento sem assinatura")
                                                                       : QStringLiteral("mais de uma assinatura"));
    const AssXmlNo& sig = *grupos.front();
    const AssXmlNo* info = sig.filhoDsig(QStringLiteral("SignedInfo"));
    if (!info)
        return assXmlFalha(QStringLiteral("SignedInfo"), QStringLiteral("SignedInfo ausente"));

    const AssXmlNo* c14n = info->filhoDsig(QStringLiteral("CanonicalizationMethod"));
    if (!c14n || c14n->atributo(QStringLiteral("Algorithm")) != kAssXmlC14n)
        return assXmlFalha(QStringLiteral("CanonicalizationMethod"), QStringLiteral("canonicalização não aceita"));

    const AssXmlNo* metodo = info->filhoDsig(QStringLiteral("SignatureMethod"));
    const QString algAss = metodo ? metodo->atributo(QStringLiteral("Algorithm")) : QString();
    if (algAss != kAssXmlRsaSha1 && algAss != kAssXmlRsaSha256)
        return assXmlFalha(QStringLiteral("SignatureMethod"), QStringLiteral("método de assinatura não aceito"));

    const AssXmlNo* ref = info->filhoDsig(QStringLiteral("Reference"));
    // The reference must name exactly the requested element: for id X1 the URI has to be #X1.
    // Without this test a signature over another element could pass for this one.
    if (!ref || ref->atributo(QStringLiteral("URI")) != u'#' + id)
        return assXmlFalha(QStringLiteral("Reference"), QStringLiteral("a assinatura não se refere a %1").arg(id));
    if (const AssXmlNo* transf = ref->filhoDsig(QStringLiteral("Transforms"))) {
        // The transforms are checked but not run one by one: the canonical rendering below already
        // leaves out the signature and canonicalises. Any other transform would need work that is
        // not done here, so it is refused.
        for (const auto& t : transf->filhos) {
            if (t->tipo != AssXmlNo::Tipo::Elemento)
                continue;
            const QString alg = t->atributo(QStringLiteral("Algorithm"));
            if (!t->ehElemento(kAssXmlDsig, QStringLiteral("Transform")) || (alg != kAssXmlEnveloped && alg != kAssXmlC14n))
                return assXmlFalha(QStringLiteral("Transform"), QStringLiteral("transformação não aceita"));
        }
    }
    // The digest algorithm is read apart from the signature algorithm, so a SHA-256 digest under
    // an RSA-SHA1 signature is accepted.
    const AssXmlNo* metodoResumo = ref->filhoDsig(QStringLiteral("DigestMethod"));
    const QString algResumo = metodoResumo ? metodoResumo->atributo(QStringLiteral("Algorithm")) : QString();
    if (algResumo != kAssXmlSha1 && algResumo != kAssXmlSha256)
        return assXmlFalha(QStringLiteral("DigestMethod"), QStringLiteral("resumo não aceito"));

    const AssXmlNo* valorResumo = ref->filhoDsig(QStringLiteral("DigestValue"));
    QByteArray resumoInformado;
    if (!valorResumo || !assXmlBase64(valorResumo->textoTodo(), resumoInformado))
        return assXmlFalha(QStringLiteral("DigestValue"), QStringLiteral("DigestValue ausente ou inválido"));
    // Leaving out sig matters when it is a child of the element; when it stands beside the
    // element, the exclusion matches nothing.
    const QByteArray canonico = assXmlCanonicoDe(*alvo, &sig);
    const QByteArray resumo = assXmlResumo(canonico, algResumo == kAssXmlSha256 ? EVP_sha256() : EVP_sha1());
    if (resumo.isEmpty() || resumo != resumoInformado)
        return assXmlFalha(QStringLiteral("DigestValue"), QStringLiteral("o conteúdo assinado foi alterado"));

    const AssXmlNo* keyInfo = sig.filhoDsig(QStringLiteral("KeyInfo"));
    const AssXmlNo* x509Data = keyInfo ? keyInfo->filhoDsig(QStringLiteral("X509Data")) : nullptr;
    const AssXmlNo* certNo = x509Data ? x509Data->filhoDsig(QStringLiteral("X509Certificate")) : nullptr;
    QByteArray der;
    if (!certNo || !assXmlBase64(certNo->textoTodo(), der))
        return assXmlFalha(QStringLiteral("X509Certificate"), QStringLiteral("certificado ausente ou inválido"));
    // d2i_X509 moves the pointer it is given past the bytes it read, hence a separate variable
    // instead of the array's own pointer.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, AssXmlX509Free> cert(d2i_X509(nullptr, &p, long(der.size())));
    // X509_get_pubkey returns a reference of its own, so the key needs its own release besides the
    // certificate's.
    std::unique_ptr<EVP_PKEY, AssXmlPkeyFree> chave(cert ? X509_get_pubkey(cert.get()) : nullptr);
    if (!chave || EVP_PKEY_get_base_id(chave.get()) != EVP_PKEY_RSA)
        return assXmlFalha(QStringLiteral("X509Certificate"), QStringLiteral("certificado sem chave RSA legível"));

    const AssXmlNo* valorAss = sig.filhoDsig(QStringLiteral("SignatureValue"));
    QByteArray assinatura;
    if (!valorAss || !assXmlBase64(valorAss->textoTodo(), assinatura))
        return assXmlFalha(QStringLiteral("SignatureValue"), QStringLiteral("SignatureValue ausente ou inválido"));
    // SignedInfo is rendered at its place in the tree, so it picks up the namespace declared on
    // Signature or above. Rendering it detached would give other bytes and the signature would not
    // match.
    const QByteArray infoCanonico = assXmlCanonicoDe(*info, nullptr);
    std::unique_ptr<EVP_MD_CTX, AssXmlMdCtxFree> ctx(EVP_MD_CTX_new());
    const EVP_MD* md = algAss == kAssXmlRsaSha256 ? EVP_sha256() : EVP_sha1();
    // OpenSSL returns 1 only for a match, 0 for a mismatch and possibly a negative value for other
    // errors, so the comparison must be with 1 and not a plain truth test.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, chave.get()) != 1
        || EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.constData()),
                            size_t(assinatura.size()), reinterpret_cast<const unsigned char*>(infoCanonico.constData()),
                            size_t(infoCanonico.size()))
               != 1)
        return assXmlFalha(QStringLiteral("SignatureValue"),
                           QStringLiteral("a assinatura não confere com o certificado"));

    TVerificacaoAssinatura ok;
    ok.Valida = true;
    return ok;
}

// Returns the text with the signature group added as the last thing inside the element's parent;
// the rest of the text stays character for character the same. Each failure is thrown as
// std::runtime_error.
QString AssinarXml(const QString& xml, const QString& id, const QByteArray& chavePrivadaPem,
                   const QByteArray& certificadoPem, TDigestAssinatura digest)
{
    // Throws on each call, so the code after a failed check never runs and the pointers tested can
    // be used below without another test.
    const auto falhar = [](const QString& m) { throw std::runtime_error(m.toStdString()); };
    QString erro;
    const auto raiz = assXmlLer(xml, erro);
    if (!raiz)
        falhar(QStringLiteral("XML inválido: %1").arg(erro));
    const AssXmlNo* alvo = assXmlElemento(*raiz, id, erro);
    if (!alvo)
        falhar(erro);
    // The group is placed beside the signed element, so a parent is required. The root is refused
    // here, and with it an empty id, which selects the root.
    if (!alvo->pai || alvo->pai->fim < 0)
        falhar(QStringLiteral("o elemento assinado precisa estar dentro de outro"));

    // The memory BIO reads the caller's bytes in place without copying, so the array has to
    // outlive it.
    std::unique_ptr<BIO, AssXmlBioFree> bioChave(BIO_new_mem_buf(chavePrivadaPem.constData(), int(chavePrivadaPem.size())));
    std::unique_ptr<EVP_PKEY, AssXmlPkeyFree> chave(
        bioChave ? PEM_read_bio_PrivateKey(bioChave.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!chave)
        falhar(QStringLiteral("chave privada ilegível"));
    std::unique_ptr<BIO, AssXmlBioFree> bioCert(BIO_new_mem_buf(certificadoPem.constData(), int(certificadoPem.size())));
    std::unique_ptr<X509, AssXmlX509Free> cert(bioCert ? PEM_read_bio_X509(bioCert.get(), nullptr, nullptr, nullptr)
                                                       : nullptr);
    if (!cert)
        falhar(QStringLiteral("certificado ilegível"));
    // A null pointer asks OpenSSL to allocate the buffer itself. The bytes are copied into
    // certDer, after which the buffer must be released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int tamDer = i2d_X509(cert.get(), &der);
    if (tamDer <= 0)
        falhar(QStringLiteral("certificado ilegível"));
    const QByteArray certDer(reinterpret_cast<const char*>(der), tamDer);
    OPENSSL_free(der);

    const bool sha256 = digest == TDigestAssinatura::Sha256;
    // The digest can be taken before the insertion because the group lands outside this element
    // and leaves its canonical bytes unchanged.
    const QByteArray resumo = assXmlResumo(assXmlCanonicoDe(*alvo, nullptr), assXmlMd(digest));
    const QString marca = QStringLiteral("<SignatureValue></SignatureValue>");
    // Written without whitespace between elements, since any inside SignedInfo would become part
    // of the signed bytes. The arguments go in with one multi-argument call, which does not scan
    // inserted text again, so an id containing %1 stays intact.
    const QString grupo =
        QStringLiteral("<Signature xmlns=\"%1\"><SignedInfo><CanonicalizationMethod Algorithm=\"%2\"/>"
                       "<SignatureMethod Algorithm=\"%3\"/><Reference URI=\"#%4\"><Transforms>"
                       "<Transform Algorithm=\"%5\"/><Transform Algorithm=\"%2\"/></Transforms>"
                       "<DigestMethod Algorithm=\"%6\"/><DigestValue>%7</DigestValue></Reference></SignedInfo>")
            .arg(kAssXmlDsig, kAssXmlC14n, sha256 ? kAssXmlRsaSha256 : kAssXmlRsaSha1, assXmlEscaparAtributo(id),
                 kAssXmlEnveloped, sha256 ? kAssXmlSha256 : kAssXmlSha1, QString::fromLatin1(resumo.toBase64()))
        + marca
        + QStringLiteral("<KeyInfo><X509Data><X509Certificate>%1</X509Certificate></X509Data></KeyInfo></Signature>")
              .arg(QString::fromLatin1(certDer.toBase64()));

    // The group goes right before the parent's end tag.
    const qsizetype posFim = xml.lastIndexOf(QStringLiteral("</"), alvo->pai->fim - 1);
    // The search starts at the last character of the parent's end tag and goes backwards. If that
    // tag has 6 characters and ends at offset 100, it fills 94 to 99; the search starts at 99 and
    // finds 94, where the group is inserted.
    if (posFim < 0)
        falhar(QStringLiteral("fim do elemento pai não encontrado"));
    QString assinado = xml.left(posFim) + grupo + xml.mid(posFim);

    // The signature covers SignedInfo as it reads inside the final document.
    const auto raiz2 = assXmlLer(assinado, erro);
    const AssXmlNo* alvo2 = raiz2 ? assXmlElemento(*raiz2, id, erro) : nullptr;
    const AssXmlNo* sig = nullptr;
    // The parent may already hold signatures. The new group stands right before its end tag, so
    // the last one found is the one just added.
    if (alvo2 && alvo2->pai)
        for (const AssXmlNo* s : alvo2->pai->filhosDsig(QStringLiteral("Signature")))
            sig = s;
    const AssXmlNo* info = sig ? sig->filhoDsig(QStringLiteral("SignedInfo")) : nullptr;
    if (!info)
        falhar(QStringLiteral("assinatura não inserida: %1").arg(erro));
    const QByteArray infoCanonico = assXmlCanonicoDe(*info, nullptr);

    std::unique_ptr<EVP_MD_CTX, AssXmlMdCtxFree> ctx(EVP_MD_CTX_new());
    // OpenSSL signs in two calls: with a null buffer the first only reports the largest size
    // needed, the second writes the signature. tam then holds the real length, hence the resize
    // afterwards.
    size_t tam = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, assXmlMd(digest), nullptr, chave.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &tam, reinterpret_cast<const unsigned char*>(infoCanonico.constData()),
                          size_t(infoCanonico.size()))
               != 1)
        falhar(QStringLiteral("falha ao assinar"));
    QByteArray valor(qsizetype(tam), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(valor.data()), &tam,
                       reinterpret_cast<const unsigned char*>(infoCanonico.constData()), size_t(infoCanonico.size()))
        != 1)
        falhar(QStringLiteral("falha ao assinar"));
    valor.resize(qsizetype(tam));
    // The marker's place is the insertion point plus its offset in the group: 500 and 900 give
    // 1400. assinado must not change between insertion and this step. Filling the value does not
    // disturb the signature, because SignatureValue lies outside SignedInfo.
    assinado.replace(posFim + grupo.indexOf(marca), marca.size(),
                     QStringLiteral("<SignatureValue>%1</SignatureValue>").arg(QString::fromLatin1(valor.toBase64())));
    return assinado;
}

} // namespace kv
