#pragma once
// Page reports from HTML templates of our own, laid out by Qt's rich text.
//
// A template is data, never code. Besides the HTML that QTextDocument knows,
// it may hold:
//   {{Conjunto.Campo}}            the field of the current row of a dataset,
//                                 escaped, line breaks kept; a "|valor",
//                                 "|data" or "|datahora" suffix formats it
//   {{#linhas Conjunto}}...{{/linhas}}   repeated once per row
//   {{#se Nome}}...{{/se}}        shown when the named object is visible, the
//   {{#senao Nome}}...{{/senao}}  variable is 'S', or the field Conjunto.Campo
//                                 is not empty (a number: not 0); "senao"
//                                 is the opposite
//   {{#cabecalho Nome}}...{{/cabecalho}}   the page header: drawn at the top
//                                 of every page when Nome holds (as in
//                                 "se"; without a name: always), else
//                                 printed where it stands, once
//   <img src="kv:Nome">           a picture the program hands over by name
//   <meta name="kv-pagina" content="largura=80;altura=0;margens=2,2,2,2">
//                                 page in millimetres; height 0 fits the
//                                 content (receipt rolls); margins top,
//                                 bottom, left, right
// Nothing else is read from outside: any other picture or link source is
// left empty.
#include <QHash>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class QPagedPaintDevice;
class QPrinter;

namespace kv {
class DataSet;
}

class EKvModeloRelatorio : public std::runtime_error {
public:
    explicit EKvModeloRelatorio(const QString& msg) : std::runtime_error(msg.toStdString()), FMensagem(msg) {}
    const QString& Mensagem() const { return FMensagem; }

private:
    QString FMensagem;
};

struct TKvPaginaModelo {
    double Largura = 210;   // mm
    double Altura = 297;    // mm; 0: as tall as the content
    double MargemSuperior = 10;
    double MargemInferior = 10;
    double MargemEsquerda = 10;
    double MargemDireita = 10;
};

// What a template is filled from.
struct TKvFonteDados {
    QList<kv::DataSet*> Conjuntos;
    QHash<QString, bool> Objetos;       // visibility of named sections
    QHash<QString, QString> Variaveis;  // report variables
    QHash<QString, QImage> Imagens;     // pictures by name (src="kv:Nome")
};

class TKvModeloRelatorio {
public:
    // Parses the template; a malformed one raises EKvModeloRelatorio.
    explicit TKvModeloRelatorio(const QString& texto);
    ~TKvModeloRelatorio();
    TKvModeloRelatorio(TKvModeloRelatorio&&) noexcept;
    TKvModeloRelatorio& operator=(TKvModeloRelatorio&&) noexcept;

    const TKvPaginaModelo& Pagina() const { return FPagina; }
    // The HTML with every value in place; an unknown dataset or field raises.
    // A page header that repeats is left out of it.
    QString Preencher(const TKvFonteDados& fonte) const;
    // The page header that repeats on every page, as a document of its own
    // (the template's style applies); empty when there is none.
    QString PreencherCabecalho(const TKvFonteDados& fonte) const;

    struct No;

private:
    std::shared_ptr<No> FRaiz;
    TKvPaginaModelo FPagina;
    QString FEstilo; // the template's <style> rules
};

// Footer drawn inside the bottom margin of every page; "{pagina}" and
// "{paginas}" are replaced.
struct TKvRodapeRelatorio {
    QString Esquerda, Centro, Direita;
    bool Vazio() const { return Esquerda.isEmpty() && Centro.isEmpty() && Direita.isEmpty(); }
};

// The filled parts of one job (several documents print as one job), ready
// to go to a PDF file, a printer or a preview.
class TKvRelatorioPreparado {
public:
    struct Parte {
        QString Html;
        QHash<QString, QImage> Imagens;
        TKvPaginaModelo Pagina;
        QString Cabecalho; // drawn at the top of each of the part's pages
    };
    QList<Parte> Partes;
    TKvRodapeRelatorio Rodape;

    bool Vazio() const { return Partes.isEmpty(); }
    void Adicionar(const TKvModeloRelatorio& modelo, const TKvFonteDados& fonte);
    // Margins above 0 replace the template's own.
    void AplicarMargens(double superior, double inferior, double esquerda, double direita);

    // Draws every page; the device's page layout is set per page.
    void Desenhar(QPagedPaintDevice& device) const;

    struct PropriedadesPDF {
        QString Autor, Criador, Titulo;
    };
    void ExportarPDF(const QString& arquivo, const PropriedadesPDF& props = {}) const;
    void Imprimir(const QString& impressora, int copias, bool dialogo) const;
    void Preview() const;

    // Seams: where printing and previewing go. Tests replace them (a printer
    // writing a PDF file, a preview that records instead of showing).
    static std::function<std::unique_ptr<QPrinter>(const QString& nome)> CriarImpressora;
    static std::function<void(const TKvRelatorioPreparado&)> ExibirPreview;
};

// Text of a template built into the program (resources/, ":/kvmodelos/...").
QString KvModeloInterno(const QString& nome);
