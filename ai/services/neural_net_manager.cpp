/*
 * Registers the neural-net service under its class name; its entries come from "NeuralNet"
 * elements, each read into a new CNeuralNet through ReadRawData and destroyed when that read
 * fails.
 */
#include "ai/services/neural_net_manager.h"

#include "ai/services/neural_net.h"

namespace Tavo {
namespace {

CGlobalService* CreateNeuralNetManager() { return new CNeuralNetManager(); }

const CGlobalServiceDescriptor gDescriptor("CNeuralNetManager", CreateNeuralNetManager);

}  // namespace

CNeuralNetManager::CNeuralNetManager()
    : CNamedObjectManager("NeuralNet", MakeAndRead<CNeuralNet, &CNeuralNet::ReadRawData>) {}

const CGlobalServiceDescriptor* CNeuralNetManager::GetClass() const { return &gDescriptor; }

const CGlobalServiceDescriptor& CNeuralNetManager::Descriptor() { return gDescriptor; }

}  // namespace Tavo
