#pragma once
// Price change, calibration, tank reading and the nozzle dialog, as the
// forecourt screen and the sale screen call them. The caller stops the
// forecourt refresh and the automatic coupons before a price change or a
// calibration and restores them afterwards, on every way out.
#include <QString>
#include <functional>

class QWidget;

namespace kv::posto {

// What "Alt. Preço" asked: "Como deseja alterar o Preço?" and, for a
// level, "Que nível deseja alterar?".
enum class EscolhaPreco { Manual, Receber, Nivel1, Nivel2 };
EscolhaPreco PerguntarAlteracaoPreco(QWidget* parent);

// Reloads the nozzle tiles after a price went out.
using CarregaBicos = std::function<void()>;

// By nozzle or by product ("Forma de alteração").
void AlterarPreco(QWidget* parent, const CarregaBicos& carregaBicos);
// The same for the level price; nivel is "1" or "2".
void AlterarPrecoNivel(QWidget* parent, const QString& nivel, const CarregaBicos& carregaBicos);
// The register prices to every nozzle.
void ReceberPrecos(QWidget* parent, const CarregaBicos& carregaBicos);

// Calibration of the selected fuelings, from the till check to the printed
// receipt; the caller resets its filters and selection total afterwards.
void Afericao(QWidget* parent);

// "Leitura de Tanques", modal.
void AbrirTanques(QWidget* parent);

// The nozzle dialog in its manual-sale mode. True when confirmed; then
// Tdm.Bicos stands on the nozzle and nrbico is its three-digit number.
struct BicoEscolhido {
    QString nrbico;
    double valor = 0;
    double litros = 0;
};
bool EscolherBicoVenda(QWidget* parent, BicoEscolhido& escolha);

} // namespace kv::posto
