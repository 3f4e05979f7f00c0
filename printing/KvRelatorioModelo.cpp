/*
 * Turns an HTML template with {{...}} marks into a printed report. The template is parsed once
 * into a tree of nodes; filling walks that tree with the program's datasets, variables and images
 * and yields plain HTML, plus a separate HTML for a header that repeats on the pages. A prepared
 * report collects such filled parts, each with its own page size and margins, and one drawing
 * routine lays them out and paints them for PDF, printer and preview alike. Parts must be added
 * before margins are applied, because the margins change only the parts already there.
 */
#include "printing/KvRelatorioModelo.h"

#include "printing/KvDFeReport.h"
#include "platform/DataSet.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <cmath>
#include <vector>

// Node of the parsed template. Only the section kinds (Linhas, Se, Cabecalho) have children; a
// Cabecalho keeps its optional condition name in texto. Nodes live on the heap behind shared
// pointers, so the raw pointers on the parser's stack stay valid while a filhos vector grows.
struct TKvModeloRelatorio::No {
    enum Tipo { Texto, Campo, Linhas, Se, Cabecalho } tipo = Texto;
    QString texto;    // Texto: the HTML; Campo/Linhas/Se: the name
    QString formato;  // Campo: "valor", "data", "datahora" or empty
    // Set for #senao, which is a section of its own with the opposite test and not a branch inside
    // #se.
    bool negado = false;
    std::vector<std::shared_ptr<No>> filhos;
};

namespace {

using No = TKvModeloRelatorio::No;

// Does not return, so the parser can go on after a call as if the check had passed.
[[noreturn]] void invalido(const QString& detalhe)
{
    throw EKvModeloRelatorio(QStringLiteral("Modelo de relatório inválido: %1").arg(detalhe));
}

// Gives the exact mark that must close a section. The parser compares it with the whole mark, so
// {{/linhas}} closes a #linhas section but {{/linhas Itens}} does not.
QString fimDe(No::Tipo t, bool negado)
{
    if (t == No::Linhas)
        return QStringLiteral("/linhas");
    if (t == No::Cabecalho)
        return QStringLiteral("/cabecalho");
    return negado ? QStringLiteral("/senao") : QStringLiteral("/se");
}

// Reads a measure with a decimal point, whatever the system locale. Text that is no number,
// negatives and values from 10000 up give the default: "12.5" is 12.5, while "12,5" and "-3" leave
// padrao in place.
double numeroMM(const QString& s, double padrao)
{
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok);
    return ok && v >= 0 && v < 10000 ? v : padrao;
}

// Takes the page size from the first kv-pagina meta element, which must have name before content
// and both in double quotes. Without it the defaults stay, and so does any single value that is
// absent or unreadable. Example: "largura=80;margens=5,5,4,4" leaves 80 - 4 - 4 = 72 mm for the
// text.
void lerPagina(const QString& texto, TKvPaginaModelo& pg)
{
    static const QRegularExpression meta(
        QStringLiteral("<meta\\s+name\\s*=\\s*\"kv-pagina\"\\s+content\\s*=\\s*\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = meta.match(texto);
    if (!m.hasMatch())
        return;
    for (const QString& item : m.captured(1).split(u';', Qt::SkipEmptyParts)) {
        const QString chave = item.section(u'=', 0, 0).trimmed().toLower();
        const QString valor = item.section(u'=', 1).trimmed();
        if (chave == QLatin1String("largura"))
            pg.Largura = numeroMM(valor, pg.Largura);
        else if (chave == QLatin1String("altura"))
            pg.Altura = numeroMM(valor, pg.Altura);
        else if (chave == QLatin1String("margens")) {
            // Top, bottom, left, right; decimals with a point.
            const QStringList v = valor.split(u',', Qt::SkipEmptyParts);
            // Margins count only as a full set of four; with fewer or more numbers the whole item
            // is ignored.
            if (v.size() == 4) {
                pg.MargemSuperior = numeroMM(v[0], pg.MargemSuperior);
                pg.MargemInferior = numeroMM(v[1], pg.MargemInferior);
                pg.MargemEsquerda = numeroMM(v[2], pg.MargemEsquerda);
                pg.MargemDireita = numeroMM(v[3], pg.MargemDireita);
            }
        }
    }
    // Equality is refused too, since it would leave a text width of zero.
    if (pg.Largura <= pg.MargemEsquerda + pg.MargemDireita)
        invalido(QStringLiteral("largura da página menor que as margens"));
}

// Makes a data value fit for the HTML. Escaping comes first, so markup in the data prints as text
// and the br elements added afterwards are not escaped themselves.
QString escapar(const QString& valor)
{
    QString t = valor.toHtmlEscaped();
    // Two-character line ends are reduced before the lone carriage return; otherwise "a\r\nb"
    // would give two breaks instead of one.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    t.replace(QStringLiteral("\n"), QStringLiteral("<br/>"));
    return t;
}

// State of one filling pass. It refers to the data source without copying it, so the source must
// outlive the pass.
struct Contexto {
    const TKvFonteDados& fonte;
    // Current row of each dataset that a #linhas section has visited. A dataset with no entry is
    // read at row 0, so fields outside a loop show the first record.
    QHash<const kv::DataSet*, int> linhaAtual;

    kv::DataSet* conjunto(const QString& nome) const
    {
        // Null entries in the list are skipped and letter case is ignored; if two datasets share a
        // name, the first one answers.
        for (kv::DataSet* ds : fonte.Conjuntos)
            if (ds && ds->name().compare(nome, Qt::CaseInsensitive) == 0)
                return ds;
        throw EKvModeloRelatorio(QStringLiteral("Conjunto de dados \"%1\" não existe no relatório.").arg(nome));
    }

    // Null when the dataset has no row.
    QVariant valor(const QString& nomeCompleto, kv::FieldType& tipo) const
    {
        // Splits at the first dot. A result of 0 is refused as well, since ".Campo" has no dataset
        // name.
        const int ponto = int(nomeCompleto.indexOf(u'.'));
        if (ponto <= 0)
            throw EKvModeloRelatorio(QStringLiteral("Campo \"%1\" sem o nome do conjunto de dados.").arg(nomeCompleto));
        kv::DataSet* ds = conjunto(nomeCompleto.left(ponto));
        const QString nomeCampo = nomeCompleto.mid(ponto + 1);
        kv::Field* f = ds->findField(nomeCampo);
        if (!f)
            throw EKvModeloRelatorio(QStringLiteral("Campo \"%1\" não existe no relatório.").arg(nomeCompleto));
        // Set before the check for rows, so the caller learns the field type even when there is no
        // value.
        tipo = f->type();
        if (ds->recordCount() == 0)
            return {};
        return ds->value(linhaAtual.value(ds, 0), f->index());
    }

    // Formats a field for display. A format written in the template wins over the field's own
    // type, and a null value gives an empty text instead of a zero or a date.
    QString texto(const QString& nome, const QString& formato) const
    {
        kv::FieldType tipo = kv::FieldType::String;
        const QVariant v = valor(nome, tipo);
        if (v.isNull())
            return {};
        if (formato == QLatin1String("valor"))
            return FormatarValorBr(QStringLiteral(",0.00"), v.toDouble());
        if (formato == QLatin1String("data") || formato == QLatin1String("datahora")) {
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid())
                return {};
            return dt.toString(formato == QLatin1String("data") ? QStringLiteral("dd/MM/yyyy")
                                                                : QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        }
        // No format given: the field type decides. Integers take the default branch and print
        // without the money mask.
        switch (tipo) {
        case kv::FieldType::Float:
        case kv::FieldType::Currency:
            return FormatarValorBr(QStringLiteral(",0.00"), v.toDouble());
        case kv::FieldType::Date:
            return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        case kv::FieldType::DateTime: {
            const QDateTime dt = v.toDateTime();
            return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString();
        }
        case kv::FieldType::Boolean:
            return v.toBool() ? QStringLiteral("S") : QStringLiteral("N");
        case kv::FieldType::Blob:
            return QString::fromUtf8(v.toByteArray());
        default:
            return v.toString();
        }
    }

    // Decides a section. A name with a dot is a field: numbers hold when not zero, other types
    // when their text is not blank. A name without a dot is looked up first among the objects,
    // then among the variables, with exact letter case. An unknown name counts as true, so its #se
    // section is printed and its #senao section is left out.
    bool condicao(const QString& nome) const
    {
        if (nome.contains(u'.')) {
            kv::FieldType tipo = kv::FieldType::String;
            const QVariant v = valor(nome, tipo);
            if (tipo == kv::FieldType::Float || tipo == kv::FieldType::Currency || tipo == kv::FieldType::Integer)
                return !v.isNull() && v.toDouble() != 0;
            return !texto(nome, {}).trimmed().isEmpty();
        }
        const auto o = fonte.Objetos.constFind(nome);
        if (o != fonte.Objetos.cend())
            return o.value();
        const auto v = fonte.Variaveis.constFind(nome);
        if (v != fonte.Variaveis.cend()) {
            QString s = v.value().trimmed();
            // Variables may come as quoted literals, so 'S' with its quotes counts like a bare S.
            // The size test keeps a single quote character from being taken as both ends.
            if (s.size() >= 2 && s.startsWith(u'\'') && s.endsWith(u'\''))
                s = s.mid(1, s.size() - 2);
            return s == QLatin1String("S");
        }
        // A section the program does not know stays as the template drew it.
        return true;
    }
};

// A page header repeats when its condition holds (no name: always).
bool cabecalhoRepete(const No& no, const Contexto& ctx)
{
    return no.texto.isEmpty() || ctx.condicao(no.texto);
}

// Appends the output of one node and, for sections, of its children in template order. The
// recursion follows the nesting of the template, and the row positions in ctx are how an inner
// field knows which record to read.
void preencher(const No& no, Contexto& ctx, QString& saida)
{
    switch (no.tipo) {
    case No::Cabecalho:
        // A header that repeats is left out here because PreencherCabecalho delivers it. When its
        // condition fails it is printed once, in its place in the body, so it appears in one of
        // the two and not in both.
        if (!cabecalhoRepete(no, ctx))
            for (const auto& f : no.filhos)
                preencher(*f, ctx, saida);
        return;
    case No::Texto:
        saida += no.texto;
        return;
    case No::Campo:
        saida += escapar(ctx.texto(no.texto, no.formato));
        return;
    case No::Se:
        // For #se negado is false and the condition must hold; for #senao it is true and the
        // condition must fail.
        if (ctx.condicao(no.texto) != no.negado)
            for (const auto& f : no.filhos)
                preencher(*f, ctx, saida);
        return;
    case No::Linhas: {
        kv::DataSet* ds = ctx.conjunto(no.texto);
        // The previous row is put back after the loop, so a nested loop over the same dataset does
        // not disturb the outer one and fields after the section read the row they had before.
        // Nested loops over two datasets are not linked: 2 outer rows and 3 inner rows print the
        // inner content 6 times. An empty dataset prints nothing.
        const int anterior = ctx.linhaAtual.value(ds, 0);
        for (int i = 0; i < ds->recordCount(); ++i) {
            ctx.linhaAtual[ds] = i;
            for (const auto& f : no.filhos)
                preencher(*f, ctx, saida);
        }
        ctx.linhaAtual[ds] = anterior;
        return;
    }
    }
}

// Pictures only from what the program handed over; nothing is read from
// files or the network, whatever the template names.
class DocumentoRelatorio : public QTextDocument {
public:
    explicit DocumentoRelatorio(const QHash<QString, QImage>& imagens) : FImagens(imagens) {}

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        // The picture's key is the path of its address: "kv:logo" looks for "logo" among the
        // images. Any other scheme or an empty image gets no data.
        if (type == QTextDocument::ImageResource && name.scheme() == QLatin1String("kv")) {
            const auto it = FImagens.constFind(name.path());
            if (it != FImagens.cend() && !it.value().isNull())
                return it.value();
        }
        return {};
    }

private:
    QHash<QString, QImage> FImagens;
};

// Qt's rich text falls back to reading a picture's name as a file when no
// resource answers; pictures that are not ours are taken out before layout.
void somenteImagensDoPrograma(QTextDocument& doc, const QHash<QString, QImage>& imagens)
{
    // Ranges are only collected during the walk, as deleting text here would invalidate the block
    // and fragment iterators.
    QList<QPair<int, int>> remover;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat())
                continue;
            const QUrl url(f.charFormat().toImageFormat().name());
            const auto img = imagens.constFind(url.path());
            // Registering the image with the document lets the layout find it under the same
            // address without asking further.
            if (url.scheme() == QLatin1String("kv") && img != imagens.cend() && !img.value().isNull())
                doc.addResource(QTextDocument::ImageResource, url, img.value());
            else
                remover.append({f.position(), f.length()});
        }
    }
    // Removes from the end to the start, so the positions still waiting stay correct. With
    // pictures at 10 and 40, deleting 10 first would move the other to 39.
    for (auto i = remover.size(); i-- > 0;) {
        QTextCursor c(&doc);
        c.setPosition(remover[i].first);
        c.setPosition(remover[i].first + remover[i].second, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
}

// An inch is 25.4 mm, so at 300 dpi a width of 80 mm is about 945 pixels.
double mmParaPx(double mm, double dpi) { return mm * dpi / 25.4; }

// One output page. The pages of a part share the same laid-out documents, and indice picks the
// slice to show. The parte pointer refers into the report's own list, which must not change while
// drawing.
struct PaginaLayout {
    std::shared_ptr<DocumentoRelatorio> doc;
    std::shared_ptr<DocumentoRelatorio> cabecalho; // null when the part has none
    const TKvRelatorioPreparado::Parte* parte = nullptr;
    double alturaMM = 0;   // page height
    double corpoPx = 0;    // printable height in device pixels, below the header
    double cabecalhoPx = 0;
    int indice = 0;        // page within the part
};

// Prepares a document for measuring. The paint device is set before the content so that text is
// measured in the device's resolution, and the document margin is zero because the page margins
// are added when painting. Foreign pictures are removed before anyone asks for the size, which
// would start the layout.
std::shared_ptr<DocumentoRelatorio> documento(const QString& html, const QHash<QString, QImage>& imagens,
                                              QPagedPaintDevice& device)
{
    auto doc = std::make_shared<DocumentoRelatorio>(imagens);
    doc->documentLayout()->setPaintDevice(&device);
    doc->setDocumentMargin(0);
    doc->setHtml(html);
    somenteImagensDoPrograma(*doc, imagens);
    return doc;
}

} // namespace

// Parses the template in one pass: text up to the next {{ becomes a Texto node, then the mark is
// read up to its }}. The stack holds the open sections, and each new node goes into the innermost
// one. "Oi {{Cli.Nome}}!" gives a text, a field and a text. Any error throws, so a constructed
// template has a complete tree.
TKvModeloRelatorio::TKvModeloRelatorio(const QString& texto) : FRaiz(std::make_shared<No>())
{
    lerPagina(texto, FPagina);
    std::vector<No*> pilha{FRaiz.get()};
    // The kind of the root is not used for output: its children are walked directly, and the
    // closing check refuses to pop it.
    FRaiz->tipo = No::Linhas;
    qsizetype pos = 0;
    while (pos < texto.size()) {
        const qsizetype ini = texto.indexOf(QStringLiteral("{{"), pos);
        const qsizetype fimTexto = ini < 0 ? texto.size() : ini;
        if (fimTexto > pos) {
            auto t = std::make_shared<No>();
            t->texto = texto.mid(pos, fimTexto - pos);
            pilha.back()->filhos.push_back(t);
        }
        if (ini < 0)
            break;
        const qsizetype fim = texto.indexOf(QStringLiteral("}}"), ini + 2);
        if (fim < 0)
            invalido(QStringLiteral("\"{{\" sem \"}}\""));
        const QString tag = texto.mid(ini + 2, fim - ini - 2).trimmed();
        pos = fim + 2;
        // One identifier, optionally followed by a dot and a second one.
        static const QRegularExpression nomeValido(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
        if (tag.startsWith(u'#')) {
            const QString cmd = tag.section(u' ', 0, 0);
            const QString nome = tag.section(u' ', 1).trimmed();
            auto n = std::make_shared<No>();
            if (cmd == QLatin1String("#cabecalho")) {
                // Only one, outside any other section: it belongs to the page.
                if (pilha.size() != 1)
                    invalido(QStringLiteral("\"{{%1}}\" dentro de outra seção").arg(tag));
                for (const auto& irmao : pilha.back()->filhos)
                    if (irmao->tipo == No::Cabecalho)
                        invalido(QStringLiteral("mais de um \"{{#cabecalho}}\""));
                if (!nome.isEmpty() && !nomeValido.match(nome).hasMatch())
                    invalido(QStringLiteral("nome \"%1\" inválido em \"%2\"").arg(nome, tag));
                n->tipo = No::Cabecalho;
                n->texto = nome;
                pilha.back()->filhos.push_back(n);
                pilha.push_back(n.get());
                continue;
            }
            if (cmd == QLatin1String("#linhas"))
                n->tipo = No::Linhas;
            else if (cmd == QLatin1String("#se") || cmd == QLatin1String("#senao")) {
                n->tipo = No::Se;
                n->negado = cmd == QLatin1String("#senao");
            } else
                invalido(QStringLiteral("marca \"%1\" desconhecida").arg(tag));
            // #linhas names a dataset, so a dot is refused; #se and #senao accept either a plain
            // name or dataset.field.
            if (!nomeValido.match(nome).hasMatch() || (n->tipo == No::Linhas && nome.contains(u'.')))
                invalido(QStringLiteral("nome \"%1\" inválido em \"%2\"").arg(nome, tag));
            n->texto = nome;
            pilha.back()->filhos.push_back(n);
            pilha.push_back(n.get());
        } else if (tag.startsWith(u'/')) {
            // Sections must close in reverse order of opening: in {{#se A}}{{#linhas B}}{{/se}}
            // the last mark is refused because /linhas is expected.
            if (pilha.size() < 2 || fimDe(pilha.back()->tipo, pilha.back()->negado) != tag)
                invalido(QStringLiteral("\"{{%1}}\" fora de lugar").arg(tag));
            pilha.pop_back();
        } else {
            auto n = std::make_shared<No>();
            n->tipo = No::Campo;
            // "Itens.Total|valor" splits into the field Itens.Total and the format valor. The dot
            // is required below, so a variable cannot be printed by its name alone.
            n->texto = tag.section(u'|', 0, 0).trimmed();
            n->formato = tag.section(u'|', 1).trimmed();
            if (!nomeValido.match(n->texto).hasMatch() || !n->texto.contains(u'.'))
                invalido(QStringLiteral("campo \"%1\" inválido").arg(tag));
            if (!n->formato.isEmpty() && n->formato != QLatin1String("valor") && n->formato != QLatin1String("data") &&
                n->formato != QLatin1String("datahora"))
                invalido(QStringLiteral("formato \"%1\" desconhecido").arg(n->formato));
            pilha.back()->filhos.push_back(n);
        }
    }
    if (pilha.size() != 1)
        invalido(QStringLiteral("\"{{#%1 %2}}\" sem fim")
                     .arg(pilha.back()->tipo == No::Linhas        ? QStringLiteral("linhas")
                          : pilha.back()->tipo == No::Cabecalho ? QStringLiteral("cabecalho")
                                                                : QStringLiteral("se"),
                          pilha.back()->texto));
    // Collects the style sheets for the repeated header, which is a separate document and would
    // lose the template's look without them. They are taken from the raw template, so marks inside
    // a style element are not filled there. Several style elements are joined in order.
    static const QRegularExpression estilo(QStringLiteral("<style[^>]*>(.*?)</style>"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    for (auto it = estilo.globalMatch(texto); it.hasNext();)
        FEstilo += it.next().captured(1);
}

TKvModeloRelatorio::~TKvModeloRelatorio() = default;
// The tree moves with its pointer, so a template that was moved from has no root and must not be
// filled; assign to it or destroy it.
TKvModeloRelatorio::TKvModeloRelatorio(TKvModeloRelatorio&&) noexcept = default;
TKvModeloRelatorio& TKvModeloRelatorio::operator=(TKvModeloRelatorio&&) noexcept = default;

// Each call starts with a new context, so row positions do not carry over and one template can be
// filled with several sources.
QString TKvModeloRelatorio::Preencher(const TKvFonteDados& fonte) const
{
    Contexto ctx{fonte, {}};
    QString saida;
    for (const auto& f : FRaiz->filhos)
        preencher(*f, ctx, saida);
    return saida;
}

// Builds the header as a full HTML document with the template's styles. The result is empty when
// there is no header or its condition fails, and Desenhar takes an empty text as a part without a
// header.
QString TKvModeloRelatorio::PreencherCabecalho(const TKvFonteDados& fonte) const
{
    Contexto ctx{fonte, {}};
    for (const auto& no : FRaiz->filhos) {
        if (no->tipo != No::Cabecalho || !cabecalhoRepete(*no, ctx))
            continue;
        QString corpo;
        for (const auto& f : no->filhos)
            preencher(*f, ctx, corpo);
        return QStringLiteral("<html><head><style>") + FEstilo + QStringLiteral("</style></head><body>") + corpo
               + QStringLiteral("</body></html>");
    }
    return {};
}

// ---------------------------------------------------------------------------

std::function<std::unique_ptr<QPrinter>(const QString&)> TKvRelatorioPreparado::CriarImpressora =
    [](const QString& nome) {
        // High resolution makes the layout use the printer's dots instead of screen dots. A blank
        // name leaves the default printer selected.
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (!nome.trimmed().isEmpty())
            p->setPrinterName(nome.trimmed());
        return p;
    };

std::function<void(const TKvRelatorioPreparado&)> TKvRelatorioPreparado::ExibirPreview =
    [](const TKvRelatorioPreparado& rel) {
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewDialog dlg(&printer);
        dlg.setWindowState(Qt::WindowMaximized);
        // The dialog may ask for painting more than once, so the report is drawn anew for each
        // request. Holding it by reference works because exec() returns only after the dialog is
        // closed.
        QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                         [&rel](QPrinter* p) { rel.Desenhar(*p); });
        dlg.exec();
    };

// The data is read now, not when drawing: later changes in the datasets do not reach a part
// already added.
void TKvRelatorioPreparado::Adicionar(const TKvModeloRelatorio& modelo, const TKvFonteDados& fonte)
{
    Partes.append(Parte{modelo.Preencher(fonte), fonte.Imagens, modelo.Pagina(), modelo.PreencherCabecalho(fonte)});
}

// Zero or a negative number keeps the margin of the template. The width is checked again, since
// new margins can use it up: 80 mm with 40 on each side is refused. The height is checked only
// when drawing.
void TKvRelatorioPreparado::AplicarMargens(double superior, double inferior, double esquerda, double direita)
{
    for (Parte& p : Partes) {
        if (superior > 0)
            p.Pagina.MargemSuperior = superior;
        if (inferior > 0)
            p.Pagina.MargemInferior = inferior;
        if (esquerda > 0)
            p.Pagina.MargemEsquerda = esquerda;
        if (direita > 0)
            p.Pagina.MargemDireita = direita;
        if (p.Pagina.Largura <= p.Pagina.MargemEsquerda + p.Pagina.MargemDireita)
            throw EKvModeloRelatorio(QStringLiteral("As margens não deixam espaço para o relatório."));
    }
}

// Works in two passes. The first lays out every part and lists all pages, so the total for the
// footer and the size of the first page are known before painting starts; the second paints the
// list. A report without parts leaves the device untouched.
void TKvRelatorioPreparado::Desenhar(QPagedPaintDevice& device) const
{
    if (Partes.isEmpty())
        return;
    const double dpi = device.logicalDpiY();
    const double dpiX = device.logicalDpiX();
    // The footer takes a strip of 5 mm from the body, and none when there is no footer text.
    const double rodapeMM = Rodape.Vazio() ? 0.0 : 5.0;

    std::vector<PaginaLayout> paginas;
    for (const Parte& parte : Partes) {
        const TKvPaginaModelo& pg = parte.Pagina;
        auto doc = documento(parte.Html, parte.Imagens, device);
        const double larguraPx = mmParaPx(pg.Largura - pg.MargemEsquerda - pg.MargemDireita, dpiX);
        std::shared_ptr<DocumentoRelatorio> cabecalho;
        double cabecalhoPx = 0;
        if (!parte.Cabecalho.isEmpty()) {
            cabecalho = documento(parte.Cabecalho, parte.Imagens, device);
            cabecalho->setTextWidth(larguraPx);
            cabecalhoPx = std::ceil(cabecalho->size().height());
        }
        double alturaMM = pg.Altura;
        double corpoPx = 0;
        // A height of zero means a continuous roll: the page grows to the content. The width has
        // to be set before the height is read, as it decides the line breaks. The extra pixel
        // keeps rounding from pushing the last line onto a second page.
        if (alturaMM <= 0) {
            doc->setTextWidth(larguraPx);
            corpoPx = std::ceil(doc->size().height()) + 1;
            // Example at 300 dpi: 1200 pixels of content are 101.6 mm; with margins of 5 and 5 and
            // a footer of 5 the page is 116.6 mm high.
            alturaMM = (corpoPx + cabecalhoPx) * 25.4 / dpi + pg.MargemSuperior + pg.MargemInferior + rodapeMM;
        } else {
            // Example: 297 mm with margins of 10 and 10 and a footer of 5 leaves 272 mm, about
            // 3212 pixels at 300 dpi, from which the header height is taken.
            corpoPx = mmParaPx(pg.Altura - pg.MargemSuperior - pg.MargemInferior - rodapeMM, dpi) - cabecalhoPx;
            if (corpoPx < 1)
                throw EKvModeloRelatorio(QStringLiteral("As margens não deixam espaço para o relatório."));
        }
        // Splits the text into pages of exactly the body height, so that page i starts at i times
        // corpoPx.
        doc->setPageSize(QSizeF(larguraPx, corpoPx));
        const int n = std::max(1, doc->pageCount());
        for (int i = 0; i < n; ++i)
            paginas.push_back(PaginaLayout{doc, cabecalho, &parte, alturaMM, corpoPx, cabecalhoPx, i});
    }

    // Margins are zero because the painter adds them itself; giving them here too would count them
    // twice. The exact match keeps Qt from replacing the size with a similar standard one.
    auto layout = [](const PaginaLayout& p) {
        return QPageLayout(QPageSize(QSizeF(p.parte->Pagina.Largura, p.alturaMM), QPageSize::Millimeter, QString(),
                                     QPageSize::ExactMatch),
                           QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    };
    // Must come before the painter starts, because the first page is opened by begin().
    device.setPageLayout(layout(paginas.front()));
    QPainter painter;
    if (!painter.begin(&device))
        throw EKvModeloRelatorio(QStringLiteral("Não foi possível iniciar a impressão do relatório."));
    const int total = int(paginas.size());
    for (int i = 0; i < total; ++i) {
        const PaginaLayout& p = paginas[std::size_t(i)];
        if (i > 0) {
            // The layout is set before newPage() so that it applies to the page being opened;
            // parts may differ in size.
            device.setPageLayout(layout(p));
            device.newPage();
        }
        const TKvPaginaModelo& pg = p.parte->Pagina;
        const double larguraPx = mmParaPx(pg.Largura - pg.MargemEsquerda - pg.MargemDireita, dpiX);
        if (p.cabecalho) {
            // Saving and restoring keeps the shift and the clip of the header from adding to those
            // of the body.
            painter.save();
            painter.translate(mmParaPx(pg.MargemEsquerda, dpiX), mmParaPx(pg.MargemSuperior, dpi));
            QAbstractTextDocumentLayout::PaintContext cab;
            cab.clip = QRectF(0, 0, larguraPx, p.cabecalhoPx);
            painter.setClipRect(cab.clip);
            p.cabecalho->documentLayout()->draw(&painter, cab);
            painter.restore();
        }
        painter.save();
        // Shifts the document up by the pages already shown. For the third page with a body of
        // 3000 pixels, the slice from 6000 to 9000 lands just below the header.
        painter.translate(mmParaPx(pg.MargemEsquerda, dpiX),
                          mmParaPx(pg.MargemSuperior, dpi) + p.cabecalhoPx - p.indice * p.corpoPx);
        QAbstractTextDocumentLayout::PaintContext ctx;
        // The clip is in document coordinates. It tells the layout which part to draw, and set on
        // the painter it also cuts what would run into the header or footer.
        ctx.clip = QRectF(0, p.indice * p.corpoPx, larguraPx, p.corpoPx);
        painter.setClipRect(ctx.clip);
        p.doc->documentLayout()->draw(&painter, ctx);
        painter.restore();
        if (!Rodape.Vazio()) {
            QFont f(QStringLiteral("Courier New"));
            f.setStyleHint(QFont::TypeWriter);
            f.setPointSizeF(8);
            painter.setFont(f);
            // The strip reserved above, directly below the body; the three texts share it and
            // differ only in alignment.
            const QRectF area(mmParaPx(pg.MargemEsquerda, dpiX),
                              mmParaPx(pg.MargemSuperior, dpi) + p.cabecalhoPx + p.corpoPx, larguraPx,
                              mmParaPx(rodapeMM, dpi));
            // Takes a copy because replace() changes the string. Pages are counted over the whole
            // report, not per part. The closing brace belongs to the search text, so {pagina} does
            // not match inside {paginas}.
            auto texto = [&](QString t) {
                return t.replace(QStringLiteral("{pagina}"), QString::number(i + 1))
                    .replace(QStringLiteral("{paginas}"), QString::number(total));
            };
            painter.drawText(area, Qt::AlignLeft | Qt::AlignBottom, texto(Rodape.Esquerda));
            painter.drawText(area, Qt::AlignHCenter | Qt::AlignBottom, texto(Rodape.Centro));
            painter.drawText(area, Qt::AlignRight | Qt::AlignBottom, texto(Rodape.Direita));
        }
    }
    painter.end();
}

void TKvRelatorioPreparado::ExportarPDF(const QString& arquivo, const PropriedadesPDF& props) const
{
    {
        // Trial opening, since the writer's constructor reports no failure. It empties an existing
        // file, and the inner block closes it again before the writer opens the same path.
        QFile teste(arquivo);
        if (!teste.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EKvModeloRelatorio(QStringLiteral("Não foi possível gravar o arquivo PDF \"%1\".").arg(arquivo));
    }
    QPdfWriter writer(arquivo);
    // Set before drawing, because Desenhar derives its measures from the device's resolution.
    writer.setResolution(300);
    writer.setCreator(props.Criador.isEmpty() ? props.Autor : props.Criador);
    writer.setTitle(props.Titulo);
    Desenhar(writer);
}

// Fewer than one copy counts as one. Cancelling the dialog returns without printing and without an
// error.
void TKvRelatorioPreparado::Imprimir(const QString& impressora, int copias, bool dialogo) const
{
    std::unique_ptr<QPrinter> printer = CriarImpressora(impressora);
    printer->setCopyCount(std::max(1, copias));
    if (dialogo) {
        QPrintDialog dlg(printer.get());
        if (dlg.exec() != QDialog::Accepted)
            return;
    }
    // Checked after the dialog, where the user may have chosen another printer.
    if (!printer->isValid())
        throw EKvModeloRelatorio(QStringLiteral("Impressora \"%1\" não encontrada.").arg(impressora));
    Desenhar(*printer);
}

void TKvRelatorioPreparado::Preview() const
{
    // An empty function turns the preview off without an error.
    if (ExibirPreview)
        ExibirPreview(*this);
}

// Reads a template built into the program. An unknown name gives an empty text and no error, so
// the caller has to check for it.
QString KvModeloInterno(const QString& nome)
{
    // The resources live in a static library: register them before use.
    static const bool registrados = [] {
        // Runs once, through the static variable. Qt does not allow this macro inside a namespace,
        // so the function has to stay at global scope.
        Q_INIT_RESOURCE(kvmodelos);
        return true;
    }();
    (void)registrados;
    QFile f(QStringLiteral(":/kvmodelos/") + nome);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
