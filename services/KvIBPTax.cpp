/*
 * Loads a table of tax rates keyed by product or service code, searches and exports it, and asks a
 * web service about single codes. The AbrirTabela overloads and DownloadTabela fill Arquivo with
 * text lines, and Importar turns those into the rows of FItens and the code index FIndice.
 * Procurar and Exportar work on these rows and raise an error while there are none, so a table has
 * to be opened first. The API_ methods need no table: they check the settings, build a URL, send
 * it and pick the answer apart by field name.
 */
#include "services/KvIBPTax.h"

#include "services/KvValidador.h"

#include "platform/AtomicFile.h"
#include "platform/StationPaths.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <stdexcept>

namespace {

const QString kNaoAberta = QStringLiteral("Tabela de itens ainda não foi aberta!");

// Folds only a to z and leaves accented letters alone. The index keys and the codes searched for
// must both pass through here, or an exact search would miss rows that differ in case.
QString asciiUpper(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return r;
}

// Text that is empty or no real date, such as 31/02/2024, gives an invalid QDate, not an error.
QDate lerData(const QString& s)
{
    return QDate::fromString(s.trimmed(), QStringLiteral("dd/MM/yyyy"));
}

// Text-file rules of the stations: a byte-order mark picks the encoding,
// otherwise the ANSI code page.
QStringList linhasDeTexto(const QByteArray& bytes)
{
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE"))
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    else if (bytes.startsWith("\xFE\xFF")) {
        // Big-endian text is swapped pair by pair, because fromUtf16 takes the units in machine
        // order: bytes 00 41 become 41 00, the letter A. A lone last byte is left out by the
        // halved size.
        QByteArray swapped = bytes.mid(2);
        for (qsizetype i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(swapped.constData()), swapped.size() / 2);
    } else
        text = kvhttp::AnsiToString(bytes);
    return kvhttp::SplitLines(text);
}

// Fifteen significant digits hide binary rounding noise, and the g format drops trailing zeros:
// 4.20 gives "4.2". The separator is a point whatever the system locale.
QString num(double v)
{
    return QString::number(v, 'g', 15);
}

// The ampersand has to go first. Done later, it would escape again the ampersands that the other
// replacements have just put in.
QString escapeXml(QString s)
{
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    s.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return s;
}

// Cuts or pads on the right, so the result has exactly the given width; the TXT export relies on
// this for its column positions.
QString fixo(const QString& s, int width)
{
    return s.left(width).leftJustified(width, QLatin1Char(' '));
}

// Rate in hundredths as four characters without a separator: 4.2 gives "0420" and 13.45 gives
// "1345". Going through num matters, since 4.35 * 100 is slightly below 435 in binary and still
// comes out as "0435".
QString taxa100(double v)
{
    return num(v * 100).left(4).rightJustified(4, QLatin1Char('0'));
}

// The API answer as name=value lines (see API_ConsultarProduto).
QHash<QString, QString> lerRespostaAPI(const QString& json)
{
    // Works on a flat object by text replacement, without a JSON parser:
    // {"Codigo":"123","UF":"SP"} ends up as the lines Codigo=123 and UF=SP.
    QString t = json;
    t.remove(QLatin1Char('{'));
    t.remove(QLatin1Char('}'));
    // A comma followed by a quote starts the next pair. This must run before the quotes are
    // removed, as they are what tells such a comma from one inside a value like 1,5.
    t.replace(QLatin1String(",\""), QLatin1String("\n\""));
    t.remove(QLatin1Char('"'));
    t.replace(QLatin1Char(':'), QLatin1Char('='));
    QHash<QString, QString> v;
    for (const QString& line : kvhttp::SplitLines(t)) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq);
        // Only the first equals sign splits the line, so later ones stay in the value. When a name
        // comes twice, the first value is kept.
        if (!v.contains(name))
            v.insert(name, line.mid(eq + 1));
    }
    return v;
}

// Rounds to four decimals, halves away from zero: 1.23456 becomes 12345.6, then 12346, then
// 1.2346.
double moeda(double v)
{
    return std::round(v * 10000.0) / 10000.0;
}

// Fills the fields that the product and service answers share, so both DTO types must have members
// with these names. Lookups are case-sensitive, and a name absent from the answer reads as empty
// text. Only the ValorTributo amounts are rounded by moeda; the rates and Valor stay as read. The
// callers add what is their own, EX or Tipo.
template <typename DTO>
void lerComum(DTO& r, const QHash<QString, QString>& v)
{
    r.Codigo = v.value(QStringLiteral("Codigo"));
    r.UF = v.value(QStringLiteral("UF"));
    r.Descricao = v.value(QStringLiteral("Descricao"));
    r.Nacional = TKvIBPTax::LerNumero(v.value(QStringLiteral("Nacional")));
    r.Estadual = TKvIBPTax::LerNumero(v.value(QStringLiteral("Estadual")));
    r.Municipal = TKvIBPTax::LerNumero(v.value(QStringLiteral("Municipal")));
    r.Importado = TKvIBPTax::LerNumero(v.value(QStringLiteral("Importado")));
    r.Valor = TKvIBPTax::LerNumero(v.value(QStringLiteral("Valor")));
    r.VigenciaInicio = lerData(v.value(QStringLiteral("VigenciaInicio")));
    r.VigenciaFim = lerData(v.value(QStringLiteral("VigenciaFim")));
    r.Chave = v.value(QStringLiteral("Chave"));
    r.Versao = v.value(QStringLiteral("Versao"));
    r.Fonte = v.value(QStringLiteral("Fonte"));
    r.ValorTributoNacional = moeda(TKvIBPTax::LerNumero(v.value(QStringLiteral("ValorTributoNacional"))));
    r.ValorTributoEstadual = moeda(TKvIBPTax::LerNumero(v.value(QStringLiteral("ValorTributoEstadual"))));
    r.ValorTributoMunicipal = moeda(TKvIBPTax::LerNumero(v.value(QStringLiteral("ValorTributoMunicipal"))));
    r.ValorTributoImportado = moeda(TKvIBPTax::LerNumero(v.value(QStringLiteral("ValorTributoImportado"))));
}

} // namespace

// The list owns the new row and the caller gets a plain pointer to fill in. Growth of the list
// moves only the owning pointers, so the row's address stays good until the row is replaced or the
// list cleared.
TKvIBPTaxRegistro* TKvIBPTaxRegistros::New()
{
    FItems.push_back(std::make_unique<TKvIBPTaxRegistro>());
    return FItems.back().get();
}

TKvIBPTaxRegistro* TKvIBPTaxRegistros::GetObject(int i) const
{
    if (i < 0 || i >= Count())
        throw std::out_of_range("Índice da lista fora dos limites");
    return FItems[size_t(i)].get();
}

// The row that was at this position is destroyed, so pointers to it handed out earlier must not be
// used afterwards.
void TKvIBPTaxRegistros::SetObject(int i, std::unique_ptr<TKvIBPTaxRegistro> r)
{
    if (i < 0 || i >= Count())
        throw std::out_of_range("Índice da lista fora dos limites");
    FItems[size_t(i)] = std::move(r);
}

TKvIBPTax::TKvIBPTax(QObject* AOwner) : TKvHTTP(AOwner) {}

TKvIBPTax::~TKvIBPTax() = default;

// One table file per state: " SP " gives IBPT\TabelaIBPTaxSP.csv under the station folder, and a
// blank state gives the name without a suffix.
QString TKvIBPTax::ArquivoTabela(const QString& AUF)
{
    return kv::stationPath(QStringLiteral("IBPT\\TabelaIBPTax") + AUF.trimmed() + QStringLiteral(".csv"));
}

// Splits one line at semicolons. A quoted value may contain semicolons, and a doubled quote in it
// stands for one quote: "a;b";"c""d" gives a;b and c"d. An empty line gives an empty list, which
// Importar uses to skip it.
QStringList TKvIBPTax::SplitCSV(const QString& s)
{
    QStringList out;
    out.reserve(14);
    const int n = int(s.size());
    const QChar* p = s.constData();
    const QChar quote = QLatin1Char('"');
    const QChar semi = QLatin1Char(';');
    int i = 0;
    while (i < n) {
        if (p[i] == quote) {
            ++i;
            const int close = int(s.indexOf(quote, i));
            // A slice is possible only if the first quote found really closes the value. A doubled
            // quote, or none up to the end of the line, goes to the character loop, which takes
            // the rest of the line when the closing quote is absent.
            if (close >= 0 && (close + 1 >= n || p[close + 1] != quote)) {
                // Usual case: no doubled quote inside, the value is one slice.
                out << s.mid(i, close - i);
                i = close + 1;
            } else {
                QString v;
                while (i < n) {
                    if (p[i] == quote) {
                        if (i + 1 < n && p[i + 1] == quote) {
                            v += quote;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    v += p[i++];
                }
                out << v;
            }
        } else {
            // Text right after a closing quote also lands here and becomes a field of its own,
            // which raises the column count; the repair in Importar deals with one such case.
            const int start = i;
            while (i < n && p[i] != semi)
                ++i;
            out << QString(p + start, i - start);
        }
        // A semicolon at the very end still announces one more, empty field: a;b; gives three.
        // Blanks after a semicolon are skipped so that a quote behind them is still seen as
        // opening a value.
        if (i < n && p[i] == semi) {
            if (i + 1 == n)
                out << QString();
            ++i;
            while (i < n && p[i].unicode() <= 32)
                ++i;
        }
    }
    return out;
}

// One number reader for both sources, the table columns and the API answer, so a change here
// affects the two alike.
double TKvIBPTax::LerNumero(const QString& AText)
{
    return kvhttp::LerDecimal(AText);
}

// A file name loads that file. Without one, lines already in Arquivo are kept with the rows as
// they stand, with no new import, and only an empty Arquivo leads to a download. The result tells
// whether there is at least one row, so a file holding just a header gives false.
bool TKvIBPTax::AbrirTabela(const QString& AFileName)
{
    if (!AFileName.trimmed().isEmpty()) {
        const QString path = kv::mapWindowsPath(AFileName.trimmed());
        QFile f(path);
        if (!QFileInfo::exists(path) || !f.open(QIODevice::ReadOnly))
            throw EKvIBPTax(QStringLiteral("Arquivo informado \"%1\" não encontrando!").arg(AFileName));
        Arquivo = linhasDeTexto(f.readAll());
        Importar();
    } else if (Arquivo.isEmpty()) {
        if (URLDownload.trimmed().isEmpty())
            throw EKvIBPTax(QStringLiteral("URL para download da tabela IBPT não foi informada!"));
        DownloadTabela();
    }
    return FItens.Count() > 0;
}

// Reads from the device's current position to its end; the caller opens it beforehand and keeps
// ownership.
bool TKvIBPTax::AbrirTabela(QIODevice& AConteudoArquivo)
{
    Arquivo.clear();
    Arquivo = linhasDeTexto(AConteudoArquivo.readAll());
    Importar();
    return FItens.Count() > 0;
}

// A null pointer is refused here, while a list without lines gets its error from Importar. The
// lines are copied, so the caller's list is free afterwards.
bool TKvIBPTax::AbrirTabela(const QStringList* AConteudoArquivo)
{
    if (!AConteudoArquivo)
        throw EKvException(QStringLiteral("TStringList não pode ser vazio!"));
    Arquivo = *AConteudoArquivo;
    Importar();
    return FItens.Count() > 0;
}

// Returns true once the import has run, even if it yielded no rows; AbrirTabela counts the rows
// itself for that reason. The old lines are replaced only after HTTPGet has returned.
bool TKvIBPTax::DownloadTabela()
{
    if (URLDownload.trimmed().isEmpty())
        throw EKvIBPTax(QStringLiteral("URL do arquivo .csv não foi informado em \"URLDownload!\""));
    HTTPGet(URLDownload);
    Arquivo = RespHTTP();
    Importar();
    return true;
}

// Several rows may share a code, differing in exception or table type, so a key holds a list of
// row numbers. Importar appends in file order, which keeps that list ascending and its front the
// first row of the file.
void TKvIBPTax::IndexarLinha(int row)
{
    FIndice[asciiUpper(FItens.GetObject(row)->NCM)].push_back(row);
}

int TKvIBPTax::Importar()
{
    if (Arquivo.isEmpty())
        throw EKvIBPTax(QStringLiteral("Arquivo de itens não foi baixado!"));
    // Cleared before the size test, so a file with only a header doesn't leave the former table's
    // data behind. Rows and index go together because the index stores row positions.
    FVersaoArquivo.clear();
    Fonte.clear();
    FChaveArquivo.clear();
    FVigenciaInicio = QDate();
    FVigenciaFim = QDate();
    FItens.Clear();
    FIndice.clear();
    if (Arquivo.size() < 2)
        return 0;
    FItens.Reserve(int(Arquivo.size()) - 1);
    FIndice.reserve(int(Arquivo.size()));

    // Validity, key, version and source are repeated on the data lines, columns 8 to 12, and are
    // taken from the first one for the whole table. If that line doesn't split into 13 columns
    // they stay blank.
    const QStringList first = SplitCSV(Arquivo.at(1));
    if (first.size() == 13) {
        FVigenciaInicio = lerData(first.at(8));
        FVigenciaFim = lerData(first.at(9));
        FChaveArquivo = first.at(10);
        FVersaoArquivo = first.at(11);
        Fonte = first.at(12);
    }

    // Without a handler the bad lines are dropped silently, and the row count is all the caller
    // sees.
    auto reportar = [this](const QString& linha, const QString& erro) {
        if (OnErroImportacao)
            OnErroImportacao(linha, erro);
    };

    for (int i = 1; i < Arquivo.size(); ++i) {
        const int n = i;  // data lines counted from 1
        const QString& linha = Arquivo.at(i);
        QStringList f = SplitCSV(linha.trimmed());
        // An unescaped "Ex" inside a quoted description ends the value early: "Foo "Ex" 01" splits
        // into two fields, making 14 columns. Removing those inner quotes restores the 13, and the
        // line is split again.
        if (f.size() != 13) {
            QString reparada = linha;
            const int ex = reparada.indexOf(QLatin1String("\"Ex\""));
            if (ex >= 0)
                reparada.replace(ex, 4, QStringLiteral("Ex"));
            f = SplitCSV(reparada);
        }
        // An empty line (a stray blank line inside the file) is skipped; the
        // rows after it still belong to the table.
        if (f.isEmpty())
            continue;
        // Column 2 is the table type. Its blank test comes before the column count, so a line like
        // ;; with three empty fields is reported as a blank record and not as a wrong number of
        // columns.
        if (f.size() >= 3 && f.at(2).trimmed().isEmpty()) {
            reportar(linha, QStringLiteral("Linha %1: Registro inválido, registro em branco!").arg(n));
            continue;
        }
        if (f.size() != 13) {
            reportar(linha, QStringLiteral("Linha %1: Registro inválido, quantidade de colunas \"%2\" diferente do "
                                           "esperado \"%3\"!")
                                .arg(n)
                                .arg(f.size())
                                .arg(13));
            continue;
        }
        bool ok = false;
        const QString tipo = f.at(2).trimmed();
        const int tab = tipo.toInt(&ok);
        if (!ok) {
            reportar(linha, QStringLiteral("Linha %1: '%2' não é um valor inteiro válido").arg(n + 1).arg(tipo));
            continue;
        }
        // Must precede the cast to the enum below, which would accept any integer.
        if (tab < tabNCM || tab > tabLST) {
            reportar(linha, QStringLiteral("Linha %1: Tipo de tabela '%2' inválido").arg(n + 1).arg(tipo));
            continue;
        }
        // The row is created only after the checks have passed, so rejected lines leave no
        // half-filled row in the list.
        TKvIBPTaxRegistro* r = FItens.New();
        r->NCM = f.at(0).trimmed();
        r->Excecao = f.at(1).trimmed();
        r->Tabela = TKvIBPTaxTabela(tab);
        r->Descricao = f.at(3).trimmed();
        r->FederalNacional = LerNumero(f.at(4));
        r->FederalImportado = LerNumero(f.at(5));
        r->Estadual = LerNumero(f.at(6));
        r->Municipal = LerNumero(f.at(7));
        // Runs after NCM is set, because the index key is read back from the row.
        IndexarLinha(FItens.Count() - 1);
    }
    return FItens.Count();
}

// A table counts as open when it has at least one row; an import that yielded none is treated as
// not opened.
void TKvIBPTax::VerificarAberta() const
{
    if (FItens.Count() == 0)
        throw EKvIBPTax(kNaoAberta);
}

// Finds the first row in file order that fits the code, the table type and the exception, the last
// compared without regard to case. An empty AEX therefore matches only rows without an exception.
// Returns null when nothing fits. The row belongs to the list, and the pointer is good only until
// the next import.
TKvIBPTaxRegistro* TKvIBPTax::Procurar(const QString& ACodigo, const QString& AEX, TKvIBPTaxTabela ATabela,
                                       bool BuscaParcial) const
{
    VerificarAberta();
    const QString codigo = ACodigo.trimmed();
    const QString ex = AEX.trimmed();
    auto combina = [&](const TKvIBPTaxRegistro* r) {
        return r->Tabela == ATabela && r->Excecao.compare(ex, Qt::CaseInsensitive) == 0;
    };
    // The exact search goes through the index and then checks just the rows sharing the code.
    if (!BuscaParcial) {
        const auto it = FIndice.constFind(asciiUpper(codigo));
        if (it == FIndice.constEnd())
            return nullptr;
        for (int row : *it) {
            TKvIBPTaxRegistro* r = FItens.GetObject(row);
            if (combina(r))
                return r;
        }
        return nullptr;
    }
    for (int i = 0; i < FItens.Count(); ++i) {
        TKvIBPTaxRegistro* r = FItens.GetObject(i);
        // The partial search looks at the rows one by one and accepts the text anywhere in the
        // code: "0101" fits both 01012100 and 22010100. An empty code is contained in any other,
        // so then only table and exception decide.
        if (r->NCM.contains(codigo) && combina(r))
            return r;
    }
    return nullptr;
}

// Unlike the other overload, ex and tabela are results here and do not narrow the search: the
// first row with the code wins, whatever its exception or table. On false the output arguments
// keep the values they had.
bool TKvIBPTax::Procurar(const QString& ACodigo, QString& ex, QString& descricao, int& tabela, double& aliqFedNac,
                         double& aliqFedImp, double& aliqEstadual, double& aliqMunicipal, bool BuscaParcial) const
{
    VerificarAberta();
    const QString codigo = ACodigo.trimmed();
    const TKvIBPTaxRegistro* r = nullptr;
    if (!BuscaParcial) {
        const auto it = FIndice.constFind(asciiUpper(codigo));
        if (it != FIndice.constEnd() && !it->empty())
            r = FItens.GetObject(it->front());
    } else {
        for (int i = 0; i < FItens.Count() && !r; ++i)
            if (FItens.GetObject(i)->NCM.contains(codigo))
                r = FItens.GetObject(i);
    }
    if (!r)
        return false;
    ex = r->Excecao;
    descricao = r->Descricao;
    tabela = int(r->Tabela);
    aliqFedNac = r->FederalNacional;
    aliqFedImp = r->FederalImportado;
    aliqEstadual = r->Estadual;
    aliqMunicipal = r->Municipal;
    return true;
}

// Blank text writes nothing, so a file already there stays as it is. A failed write raises an
// error carrying the path and the cause.
void TKvIBPTax::EscreverAnsi(const QString& AArquivo, const QString& ATexto) const
{
    if (ATexto.trimmed().isEmpty())
        return;
    QString erro;
    if (!kv::writeFileAtomic(AArquivo, kvhttp::StringToAnsi(ATexto), &erro))
        throw EKvException(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(AArquivo, erro));
}

// The delimiter follows each field, the last included, so a line ends with it. There is no header,
// only 8 columns are written and the description comes last, so Importar, which wants 13, does not
// read this file back.
void TKvIBPTax::Exportar(const QString& AArquivo, const QString& ADelimitador, bool AQuoted) const
{
    VerificarAberta();
    auto campo = [&](const QString& v) {
        return (AQuoted ? QLatin1Char('"') + v + QLatin1Char('"') : v) + ADelimitador;
    };
    QString t;
    for (int i = 0; i < FItens.Count(); ++i) {
        const TKvIBPTaxRegistro* r = FItens[i];
        t += campo(r->NCM) + campo(r->Excecao) + campo(QString::number(int(r->Tabela))) + campo(num(r->FederalNacional))
            + campo(num(r->FederalImportado)) + campo(num(r->Estadual)) + campo(num(r->Municipal))
            + campo(r->Descricao) + QStringLiteral("\r\n");
    }
    EscreverAnsi(AArquivo, t);
}

void TKvIBPTax::Exportar(const QString& AArquivo, TKvIBPTaxExporta ATipo) const
{
    VerificarAberta();
    // CSV is handed to the delimiter overload, which writes the file itself; returning here keeps
    // it out of the switch.
    if (ATipo == exCSV) {
        Exportar(AArquivo, QStringLiteral(";"), true);
        return;
    }
    const QString crlf = QStringLiteral("\r\n");
    QString t;
    switch (ATipo) {
    case exDSV:
        for (int i = 0; i < FItens.Count(); ++i) {
            const TKvIBPTaxRegistro* r = FItens[i];
            const QStringList f{r->NCM, r->Excecao, QString::number(int(r->Tabela)), num(r->FederalNacional),
                                num(r->FederalImportado), num(r->Estadual), num(r->Municipal), r->Descricao};
            // The join puts quote, comma, quote between values and the outer quotes close both
            // ends, so there is no trailing delimiter as in CSV.
            t += QLatin1Char('"') + f.join(QStringLiteral("\",\"")) + QLatin1Char('"') + crlf;
        }
        break;
    case exTXT:
        for (int i = 0; i < FItens.Count(); ++i) {
            const TKvIBPTaxRegistro* r = FItens[i];
            // Fixed columns: 10 + 2 + 1, four rates of 4 and a description of 400 make 429
            // characters before the line break. Readers go by position, so a changed width shifts
            // what follows.
            t += fixo(r->NCM, 10) + fixo(r->Excecao, 2) + fixo(QString::number(int(r->Tabela)), 1)
                + taxa100(r->FederalNacional) + taxa100(r->FederalImportado) + taxa100(r->Estadual)
                + taxa100(r->Municipal) + fixo(r->Descricao, 400) + crlf;
        }
        break;
    case exXML:
        t = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><IBPTax>");
        for (int i = 0; i < FItens.Count(); ++i) {
            const TKvIBPTaxRegistro* r = FItens[i];
            // Passing the values in a single arg call fills the markers in one pass, so a %1
            // occurring in a description is not taken for a marker. Chained calls would lose this.
            t += QStringLiteral("<imposto><ncm>%1</ncm><ex>%2</ex><tabela>%3</tabela><aliqFedNac>%4</aliqFedNac>"
                                "<aliqFedImp>%5</aliqFedImp><aliqEst>%6</aliqEst><aliqMun>%7</aliqMun>"
                                "<descricao>%8</descricao></imposto>")
                     .arg(r->NCM, r->Excecao, QString::number(int(r->Tabela)), num(r->FederalNacional),
                          num(r->FederalImportado), num(r->Estadual), num(r->Municipal), escapeXml(r->Descricao));
        }
        t += QStringLiteral("</IBPTax>") + crlf;
        break;
    case exHTML: {
        // Decimal comma for people reading the page, 4.2 as "4,2"; the data formats keep the point
        // from num.
        auto br = [](double v) { return num(v).replace(QLatin1Char('.'), QLatin1Char(',')); };
        QStringList l;
        l << QStringLiteral("<html>") << QStringLiteral("<head>")
          << QStringLiteral("<title>Tabela Imposto no Cupom</title>") << QStringLiteral("<style>")
          << QStringLiteral("body { font-family: Arial; }")
          << QStringLiteral("th { color: white; background-color: black; font-size: 8pt; }")
          << QStringLiteral("td { font-size: 8pt; }")
          << QStringLiteral("tr:nth-child(odd) { background-color: #DCDCDC; }") << QStringLiteral("</style>")
          << QStringLiteral("</head>") << QStringLiteral("<body>") << QStringLiteral("<table>")
          << QStringLiteral("<tr><th>NCM</th><th>Exceção</th><th>Tabela</th><th>Aliq. Federal Nacional</th>"
                            "<th>Aliq. Federal Importado</th><th>Aliq. Estadual</th><th>Aliq. Municipal</th>"
                            "<th>Descrição</th></tr>");
        for (int i = 0; i < FItens.Count(); ++i) {
            const TKvIBPTaxRegistro* r = FItens[i];
            l << QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td>"
                                "<td>%8</td></tr>")
                     .arg(r->NCM, r->Excecao, QString::number(int(r->Tabela)), br(r->FederalNacional),
                          br(r->FederalImportado), br(r->Estadual), br(r->Municipal), escapeXml(r->Descricao));
        }
        l << QStringLiteral("</table>") << QStringLiteral("</body>") << QStringLiteral("</html>");
        t = l.join(crlf) + crlf + crlf;
        break;
    }
    // Not reached, since CSV has returned above; it completes the list of enum values for the
    // switch.
    case exCSV:
        break;
    }
    EscreverAnsi(AArquivo, t);
}

// Run by both API methods before the URL is built, so incomplete settings cause no request. The
// first failing check decides the message. ValidarCNPJ returns an error text, empty when the
// number is valid. AMsgCodigo lets products and services name their own kind of code.
void TKvIBPTax::VerificarAPI(const QString& ACodigo, const QString& AMsgCodigo, const QString& AUF) const
{
    if (Token.trimmed().isEmpty())
        throw EKvIBPTax(QStringLiteral("Token não foi configurado no componente KvIBPTax."));
    if (CNPJEmpresa.trimmed().isEmpty())
        throw EKvIBPTax(QStringLiteral("CNPJ não foi configurado no componente KvIBPTax."));
    if (!ValidarCNPJ(CNPJEmpresa).isEmpty())
        throw EKvIBPTax(QStringLiteral("CNPJ configurado é inválido."));
    if (ACodigo.trimmed().isEmpty())
        throw EKvIBPTax(AMsgCodigo);
    if (AUF.trimmed().isEmpty())
        throw EKvIBPTax(QStringLiteral("UF não foi informado."));
}

namespace {
// Strips the punctuation a CNPJ is usually typed with: "12.345/0001" gives "123450001".
QString digitos(const QString& s)
{
    QString d;
    for (QChar c : s)
        if (c.isDigit())
            d += c;
    return d;
}
QString valorAPI(double v)
{
    // Pattern "0.##" with "." as separator.
    QString s = QString::number(v, 'f', 2);
    // Zeros go only while a point is still there, so whole numbers keep theirs: "100.00" shrinks
    // to "100." and then "100", where it stops. Likewise 2.5 passes from "2.50" to "2.5".
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    // A tiny negative such as -0.001 is formatted as "-0.00" and trimmed to "-0", which is sent as
    // plain zero.
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}
} // namespace

// Checks the input, sends one GET with the values in the query string and reads the answer into a
// DTO. Free texts pass through AjustaParam one at a time, so that the separators of the URL itself
// are left alone. AExcecao is 0 for no exception, and a negative number is refused before any
// request.
TKvIBPTaxProdutoDTO TKvIBPTax::API_ConsultarProduto(const QString& ANCM, const QString& AUF, int AExcecao,
                                                    const QString& ACodigoProprio, const QString& ADescricaoProduto,
                                                    const QString& AUnidadeMedida, double AValorUnitario,
                                                    const QString& AGtin)
{
    VerificarAPI(ANCM, QStringLiteral("NCM não foi informado."), AUF);
    if (AExcecao < 0)
        throw EKvIBPTax(QStringLiteral("Informe 0 quando não houver exceção ou o código da exceção."));
    QString url = URLAPI + QStringLiteral("/api/v1/produtos?token=") + AjustaParam(Token) + QStringLiteral("&cnpj=")
        + AjustaParam(digitos(CNPJEmpresa)) + QStringLiteral("&codigo=") + AjustaParam(ANCM)
        + QStringLiteral("&uf=") + AjustaParam(AUF) + QStringLiteral("&ex=") + AjustaParam(QString::number(AExcecao))
        + QStringLiteral("&descricao=") + AjustaParam(ADescricaoProduto) + QStringLiteral("&unidadeMedida=")
        + AjustaParam(AUnidadeMedida) + QStringLiteral("&valor=") + AjustaParam(valorAPI(AValorUnitario))
        + QStringLiteral("&gtin=") + AjustaParam(AGtin);
    // The caller's own code is optional, and the parameter is left out altogether when it is
    // blank.
    if (!ACodigoProprio.trimmed().isEmpty())
        url += QStringLiteral("&codigoInterno=") + AjustaParam(ACodigoProprio);
    // The token travels inside the URL, so it is handed to SetSecrets before the request starts.
    SetSecrets({Token});
    HTTPGet(url);
    TKvIBPTaxProdutoDTO r;
    // The answer text is kept whole, so a caller can still look at fields that are not picked out
    // below.
    r.JSON = RespText();
    const auto v = lerRespostaAPI(r.JSON);
    lerComum(r, v);
    bool ok = false;
    // A missing, blank or non-numeric EX becomes 0, the same value the request uses for no
    // exception.
    r.EX = v.value(QStringLiteral("EX")).trimmed().toInt(&ok);
    if (!ok)
        r.EX = 0;
    return r;
}

// Follows the same path as the product query, but sends no exception, GTIN or internal code. Tipo
// is the one field read beyond the shared ones, and it stays text.
TKvIBPTaxServicoDTO TKvIBPTax::API_ConsultarServico(const QString& ANBS_LC116, const QString& AUF,
                                                    const QString& ADescricaoServico, const QString& AUnidadeMedida,
                                                    double AValorUnitario)
{
    VerificarAPI(ANBS_LC116, QStringLiteral("Código NBS/LC-116 não foi informado."), AUF);
    const QString url = URLAPI + QStringLiteral("/api/v1/servicos?token=") + AjustaParam(Token)
        + QStringLiteral("&cnpj=") + AjustaParam(digitos(CNPJEmpresa)) + QStringLiteral("&codigo=")
        + AjustaParam(ANBS_LC116) + QStringLiteral("&uf=") + AjustaParam(AUF) + QStringLiteral("&descricao=")
        + AjustaParam(ADescricaoServico) + QStringLiteral("&unidadeMedida=") + AjustaParam(AUnidadeMedida)
        + QStringLiteral("&valor=") + AjustaParam(valorAPI(AValorUnitario));
    SetSecrets({Token});
    HTTPGet(url);
    TKvIBPTaxServicoDTO r;
    r.JSON = RespText();
    const auto v = lerRespostaAPI(r.JSON);
    lerComum(r, v);
    r.Tipo = v.value(QStringLiteral("Tipo"));
    return r;
}
