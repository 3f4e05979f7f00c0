#pragma once
// Price change, calibration, tank reading and the nozzle dialog, as the
// forecourt screen and the sale screen call them. The caller stops the
// forecourt refresh and the automatic coupons before a price change or a
// calibration and restores them afterwards, on every way out.
#include <QString>
#include <QStringList>
#include <functional>

#include "forecourt/ServicosPosto.h"

class QWidget;
class TAbastecimentos;

namespace kv::posto {

// What "Alt. Preço" asked: "Como deseja alterar o Preço?" and, for a
// level, "Que nível deseja alterar?".
enum class EscolhaPreco { Manual, Receber, Nivel1, Nivel2 };
EscolhaPreco PerguntarAlteracaoPreco(QWidget* parent);

// Reloads the nozzle tiles after a price went out.
using CarregaBicos = std::function<void()>;

// By nozzle or by product ("Forma de alteração").
void AlterarPreco(QWidget* parent, const TServicosPosto& s, const CarregaBicos& carregaBicos);
// The same for the level price; nivel is "1" or "2".
void AlteraPrecoNivel(QWidget* parent, const TServicosPosto& s, const QString& nivel, const CarregaBicos& carregaBicos);
// The register prices to every nozzle.
void ReceberPrecos(QWidget* parent, const TServicosPosto& s, const CarregaBicos& carregaBicos);

// Calibration of the selected fuelings, from the till check to the printed
// receipt; the caller resets its filters and selection total afterwards.
// Only this station's selections are calibrated: the claims of the
// forecourt's own TAbastecimentos when given, else the fuelings marked with
// this station's address.
void Afericao(QWidget* parent, const TServicosPosto& s);
void Afericao(QWidget* parent, const TServicosPosto& s, TAbastecimentos* abastecimentos);

// What the price change and the calibration take from the sale screen;
// Ambiente() reads it from the sale form (or, without one, the operator the
// forecourt services name).
struct TAmbientePosto {
    int idUsuario = 0;
    QString nomeUsuario;
    QString decimais = QStringLiteral("3"); // [POSTO] DECIMAL
    // The database answered the connection check.
    std::function<bool()> bancoAtivo;
    // The till-state warning of the sale screen while it shows one, else empty.
    std::function<QString()> avisoEstado;
    // The sale screen refreshes its till state.
    std::function<void()> estadoECF;
    std::function<void(QStringList&)> cabecalho;
    // Prints a free-text report on the receipt printer; throws on failure.
    std::function<void(const QStringList&)> imprimir;
};
TAmbientePosto Ambiente(const TServicosPosto& s);
void Afericao(QWidget* parent, const TServicosPosto& s, TAbastecimentos* abastecimentos, const TAmbientePosto& ambiente);

// "Leitura de Tanques", modal.
void AbrirTanques(QWidget* parent, const TServicosPosto& s);

// The nozzle dialog in its manual-sale mode. True when confirmed; then
// nrbico is its three-digit number.
struct BicoEscolhido {
    QString nrbico;
    double valor = 0;
    double litros = 0;
};
bool EscolherBicoVenda(QWidget* parent, const TServicosPosto& s, BicoEscolhido& escolha);

// "Descontinuidade de Encerrantes", modal. Without services: those the
// program's wiring registered (the operations menu's way in).
void AbrirManutencaoBombas(QWidget* parent);
void AbrirManutencaoBombas(QWidget* parent, const TServicosPosto& s);
// "Automação": tanks, pumps, nozzles and the nozzle positions, modal.
void AbrirAutomacao(QWidget* parent);
void AbrirAutomacao(QWidget* parent, const TServicosPosto& s);

} // namespace kv::posto
