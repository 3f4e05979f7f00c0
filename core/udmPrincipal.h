#pragma once
// Main data module: owns the station's services and working tables, runs the
// start-up behind the splash and hands the screens their pieces. The work
// itself lives in the services (connections, start-up, shared database
// services, online update, permissions, wallet gateway, EAD keys, loyalty
// exchange, fuel station); callers reach them through the accessors.
#include "core/PecasEstacao.h"
#include "core/ServicosLogin.h"
#include "core/ValoresEstacao.h"

#include <QObject>
#include <QString>
#include <memory>

class TdmAtualiza;
class TKvIBPTax;
class TConexoesEstacao;
class TInicioEstacao;
class TServicosLoja;
class TAtualizacaoOnline;
class TPermissoes;
class TCarteiraDigital;
class TAssinaturaEAD;
class TTrocaFidelidade;
class TPostoDados;
struct TTabelasTrabalho;

class Tdm : public QObject {
    Q_OBJECT
    TValoresEstacao valores_;
    std::unique_ptr<TTabelasTrabalho> tabelas_;
    std::unique_ptr<TConexoesEstacao> conexoes_;
    std::unique_ptr<TServicosLoja> servicos_;
    std::unique_ptr<TPermissoes> permissoes_;
    std::unique_ptr<TPostoDados> posto_;
    std::unique_ptr<TCarteiraDigital> carteira_;
    std::unique_ptr<TAssinaturaEAD> ead_;
    std::unique_ptr<TTrocaFidelidade> fidelidade_;
    // The start-up before the update: the update reports on its splash.
    std::unique_ptr<TInicioEstacao> inicio_;
    std::unique_ptr<TAtualizacaoOnline> atualizacao_;
    TKvIBPTax* ibpt_ = nullptr; // a child of the module

public:
    explicit Tdm(TdmAtualiza* atualiza, QObject* parent = nullptr);
    ~Tdm() override;

    TValoresEstacao& Valores() { return valores_; }
    // Rows read into memory at start-up (include core/TabelasTrabalho.h).
    TTabelasTrabalho& Tabelas() { return *tabelas_; }
    TConexoesEstacao& Conexoes() { return *conexoes_; }
    TServicosLoja& Servicos() { return *servicos_; }
    TPermissoes& Permissoes() { return *permissoes_; }
    TPostoDados& Posto() { return *posto_; }
    TCarteiraDigital& Carteira() { return *carteira_; }
    TAssinaturaEAD& EAD() { return *ead_; }
    TTrocaFidelidade& Fidelidade() { return *fidelidade_; }
    TInicioEstacao& Inicio() { return *inicio_; }
    TAtualizacaoOnline& Atualizacao() { return *atualizacao_; }
    TKvIBPTax& IBPT() { return *ibpt_; }

    TServicosLogin ServicosLogin();
    // The pieces the screens take, pointing into this module.
    TPecasEstacao Pecas();

    // Runs the start-up stages behind the splash. False when a stopping
    // failure asked the program to end.
    bool DataModuleCreate();
    // Set when a stage asked for the end of the program.
    bool FimSolicitado = false;
    // Pause at each gauge step (the splash's pacing); tests and the start-up
    // benchmark set it to 0.
    int PausaPassoMs = 60;
};
