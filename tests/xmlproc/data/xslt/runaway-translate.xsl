<?xml version="1.0"?>
<!-- A text that doubles at each level of a recursion through functions
     that build texts (concat, translate, substring): no result, no
     variable holds the growing text for long. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <out><xsl:call-template name="grow"><xsl:with-param name="s" select="'ab'"/><xsl:with-param name="n" select="40"/></xsl:call-template></out>
  </xsl:template>
  <xsl:template name="grow">
    <xsl:param name="s"/>
    <xsl:param name="n"/>
    <xsl:choose>
      <xsl:when test="$n &gt; 0">
        <xsl:call-template name="grow">
          <xsl:with-param name="s" select="substring(translate(concat($s, $s), 'a', 'b'), 1)"/>
          <xsl:with-param name="n" select="$n - 1"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="string-length($s)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
