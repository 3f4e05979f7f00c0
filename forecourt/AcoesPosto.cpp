#include "forecourt/AcoesPosto.h"

#include "sale/ServicosVenda.h"

// Placeholders until the screens behind them land.
namespace kv::posto {
EscolhaPreco PerguntarAlteracaoPreco(QWidget*) { return EscolhaPreco::Manual; }
void AlterarPreco(QWidget*, const CarregaBicos&) { kv::venda::avisarNaoDisponivel(); }
void AlterarPrecoNivel(QWidget*, const QString&, const CarregaBicos&) { kv::venda::avisarNaoDisponivel(); }
void ReceberPrecos(QWidget*, const CarregaBicos&) { kv::venda::avisarNaoDisponivel(); }
void Afericao(QWidget*) { kv::venda::avisarNaoDisponivel(); }
void AbrirTanques(QWidget*) { kv::venda::avisarNaoDisponivel(); }
bool EscolherBicoVenda(QWidget*, BicoEscolhido&)
{
    kv::venda::avisarNaoDisponivel();
    return false;
}
} // namespace kv::posto
