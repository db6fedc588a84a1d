'use strict';
// The slicing pipeline as the command and the tests see it.
const { sliceModel, removePartials } = require('./run');
const {
  OPTIONAL_STAGES, LAYER_HEIGHT, MAX_LAYERS, RESIN, CHECKS,
} = require('./prepare');

module.exports = {
  sliceModel, removePartials, OPTIONAL_STAGES, LAYER_HEIGHT, MAX_LAYERS, RESIN, CHECKS,
};
