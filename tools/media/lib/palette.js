'use strict';
// The one palette every sprite is drawn from: warm, slightly desaturated farm colours
// with a single dark plum used for outlines.
const P = {
  ink: '#221a2a',
  inkSoft: '#3a2c3f',
  white: '#fbf7ee',
  shadow: '#00000055',

  grass0: '#24492f', grass1: '#2f5e33', grass2: '#3f7a39', grass3: '#5a9a3e', grass4: '#82bb4c', grass5: '#b4da6a',
  leaf0: '#1e3f2c', leaf1: '#2b5a35', leaf2: '#3b7a3c', leaf3: '#559d45', leaf4: '#7fc052', leaf5: '#b3de74',

  wood0: '#33201a', wood1: '#54341f', wood2: '#774a29', wood3: '#9c6a38', wood4: '#c28f52', wood5: '#e2bb7f',
  bark0: '#2e2320', bark1: '#4a3428', bark2: '#6a4a35', bark3: '#8d6848',

  stone0: '#2c2d3a', stone1: '#464857', stone2: '#656878', stone3: '#878a98', stone4: '#abaeb8', stone5: '#d3d5da',

  sand0: '#9c7a4a', sand1: '#bf9c62', sand2: '#d8ba7c', sand3: '#ead29c', sand4: '#f6e8c2',

  water0: '#1b3560', water1: '#24508e', water2: '#3273b8', water3: '#4f9bd6', water4: '#86c6ec', water5: '#c8ecfa',

  red0: '#5e1b27', red1: '#922834', red2: '#c8413f', red3: '#e8684e', red4: '#f59a76',
  fire0: '#b8421f', fire1: '#e2702a', fire2: '#f6a53a', fire3: '#fbd65a', fire4: '#fff3a6',
  gold0: '#7a4a16', gold1: '#b07420', gold2: '#e0a93a', gold3: '#f5d270', gold4: '#fff0b0',
  pink0: '#7a2f57', pink1: '#b04f7c', pink2: '#dc7aa3', pink3: '#f3a7c4', pink4: '#ffd7e6',
  purple0: '#2e2348', purple1: '#4b3778', purple2: '#7256a8', purple3: '#9d82d2', purple4: '#cdbcf0',
  teal0: '#173d3f', teal1: '#1f6160', teal2: '#2f8c83', teal3: '#52b8a4', teal4: '#9be3cc',
  blue0: '#1d2550', blue1: '#2c3c82', blue2: '#3f5fb4', blue3: '#6a8de0', blue4: '#a9c2f5',
  iron0: '#3a3440', iron1: '#5d5663', iron2: '#8a8290', iron3: '#b9b2bd', rust: '#b0623a', rust2: '#d68a4e',

  skin0: '#f6d2ae', skin0s: '#dfa883',
  skin1: '#e2ab80', skin1s: '#c0835c',
  skin2: '#b87a52', skin2s: '#935a3a',
  skin3: '#7f4e33', skin3s: '#5f3724',

  hairBlack: '#2a2230', hairBlackL: '#463a4e',
  hairBrown: '#5a3420', hairBrownL: '#8a5632',
  hairBlond: '#d9a441', hairBlondL: '#f2d27a',
  hairRed: '#a83a22', hairRedL: '#d8683a',
  hairWhite: '#c9c4cf', hairWhiteL: '#f0edf3',
  hairTeal: '#2a7d78', hairTealL: '#4fb3a4',
  hairPink: '#b04f7c', hairPinkL: '#e58bb0',
};
module.exports = { P };
