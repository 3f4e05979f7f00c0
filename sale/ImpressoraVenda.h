#pragma once
// The sale screen's receipt printer: set up from the station's
// ConfigGeral.ini [PDV] (model, port, code page, spacing, DANFE path), the
// station's identity in the store (serial and ECF row), the status check
// other screens make before they print, and the reconnect.
#include "printing/KvNFeDANFCEFR.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"

#include <QDate>
#include <QString>
#include <functional>

struct TPecasEstacao;
class TServicosLoja;
struct TValoresEstacao;
namespace kv { class DataSet; }
namespace kv::db { class Connection; }

// The [PDV] keys of ConfigGeral.ini the set-up reads, with their defaults.
struct TConfigImpressoraPDV {
    QString IMPPORTA;
    int IMPMODELO = 0;
    int TIPOIMP = 0;
    bool IMPGENERICA = false;
    bool IMPCORTAP = true; // read; changes nothing
    bool IMPLOGO = false;
    double IMPMARGEM = 0.6;
    int IMPESPLINHA = 25;
    int IMPESPCUPOM = 5;
    bool AUTOPOSTO = false;
    bool NAOFISCAL = false;
    bool ENCABAST = false;
    bool ATACADO = false;
    bool ENCTOTBRUTO = false;
    QString DECIMALPOSTO = QStringLiteral("3"); // [POSTO] DECIMAL

    // A missing file or key gives the default; yes/no keys are on only for "S".
    void Ler(const QString& arquivoConfigGeral);
};

class TImpressoraVenda {
public:
    TImpressoraVenda();
    TImpressoraVenda(const TImpressoraVenda&) = delete;
    TImpressoraVenda& operator=(const TImpressoraVenda&) = delete;

    TKvPosPrinter KvPosPrinter1;
    // The ESC/POS DANFE and free-text reports, on KvPosPrinter1.
    TKvNFeDANFeESCPOS KvECF1;
    // The two template DANFE printers (full or reduced; generic). They print
    // straight to their printer, without preview or status window.
    TKvNFeDANFCEFR KvNFCE;
    TKvNFeDANFCEFR KvNFCEGeneric;

    TConfigImpressoraPDV Config;
    // 2: DANFE on the receipt printer; anything else: through a template.
    int vTipoImpressao = 0;
    // "GENERICA" when the generic template printer was chosen.
    QString fModImp;
    // The station row's brand, or the last status text.
    QString TextoECF;
    std::function<void(const QString&)> OnTextoECF;

    // Code page by its position in the list (0 none ... 6 1252); other
    // numbers are none.
    static TKvPosPaginaCodigo PaginaCodigo(int posicao);
    // [CONFIG] PAGINACAO of params.ini (default 0).
    static int LerPaginacao(const QString& arquivoParams);

    // Reads ConfigGeral.ini from the station folder, sets the printer and
    // the DANFE path up and activates the printer. A printer that cannot be
    // activated (or a model the station cannot use) is reported and the
    // station prints as text into Impressao.txt; a failure of that second
    // activation is raised. With a template DANFE the built-in templates are
    // copied into <station>/danfe/ where a file is missing.
    void ConfigurarImpressora(const QString& pasta, int paginacao, const QString& caminhoLogoEmp);

    // The station's own serial (its folder's, else CHAVES), its ECF row
    // (registered on a first start) and the fiscal date. Database errors are
    // raised; kv::estacao::ESerialEmUso when another station holds the serial.
    // ecf: where the station's ECF row is read into.
    void IdentificarEstacao(kv::db::Connection& loja, TServicosLoja& servicos, TValoresEstacao& valores, kv::DataSet& ecf);
    // The same on the station's pieces (tests, the soak stations).
    void IdentificarEstacao(const TPecasEstacao& pecas);

    // True when printing can go ahead; the label shows why not.
    bool StatusImpressora();
    void ReconectaImpressora();

    // The DANFE printer to use: the receipt printer with TIPOIMP 2, else the
    // generic template one when it was chosen, else the template one.
    TKvNFeDANFCEClass& DanfeNFCe();

    // Copies the built-in templates into the folder where a file is missing;
    // false when one could not be written.
    static bool CopiarModelosDanfe(const QString& pastaDanfe);

private:
    void mostrarTexto(const QString& t);
    QString marca_;
};
