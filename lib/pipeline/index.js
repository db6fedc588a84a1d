'use strict';
// The slicing pipeline as the command and the tests see it.
const {
  sliceModel, summaryLines, removePartials, OPTIONAL_STAGES, LAYER_HEIGHT, MAX_LAYERS,
} = require('./run');

module.exports = {
  sliceModel, summaryLines, removePartials, OPTIONAL_STAGES, LAYER_HEIGHT, MAX_LAYERS,
};
